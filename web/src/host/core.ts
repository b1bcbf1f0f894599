// The host bridge's command module, loaded on the first command.
import { requireHostBridge, type CommandArgs } from "./bridge";

export function invoke(command: string, args?: CommandArgs): Promise<unknown> {
  return requireHostBridge().invoke(command, args);
}
