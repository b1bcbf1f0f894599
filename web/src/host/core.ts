// The host bridge's command module, loaded on the first command.
import { requireHostBridge, type CommandArgs } from "./bridge";
import { loadedBridgeModules } from "./loaded";

export function invoke(command: string, args?: CommandArgs): Promise<unknown> {
  return requireHostBridge().invoke(command, args);
}

loadedBridgeModules.invoke = invoke;
