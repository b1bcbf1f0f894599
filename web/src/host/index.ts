// The page's only way to the host: named commands with JSON arguments and
// results, and named host events. The command and event modules are imported
// on first use; the shipped page brings them along (main.tsx), so its first
// host calls need no fetch and are sent at once.
import { hostBridge, type CommandArgs, type HostEvent, type HostEventHandler } from "./bridge";
import { loadedBridgeModules } from "./loaded";

export type { CommandArgs, HostEvent, HostEventHandler, JsonValue } from "./bridge";

/** True when the host bridge is present, i.e. the page runs in the desktop program. */
export function inDesktopShell(): boolean {
  return hostBridge() !== undefined;
}

/**
 * Runs a host command. Resolves with its parsed JSON result, rejects with the
 * host's German text (a plain string). Commands without arguments get none.
 */
export async function invokeCommand<T = unknown>(command: string, args?: CommandArgs): Promise<T> {
  // No await while the module is there: the message leaves in this task.
  const invoke = loadedBridgeModules.invoke ?? (await import("./core")).invoke;
  return (await invoke(command, args)) as T;
}

/** Subscribes to a host event; resolves with the function that ends the subscription. */
export async function subscribeHostEvent<P = unknown>(
  event: string,
  handler: HostEventHandler<P>,
): Promise<() => void> {
  const listen = loadedBridgeModules.listen ?? (await import("./event")).listen;
  return listen(event, handler as HostEventHandler);
}

/** The page's side of the host; the app and its tests hand it around, tests as a fake. */
export interface HostBridge {
  inDesktopShell: () => boolean;
  invokeCommand: (command: string, args?: CommandArgs) => Promise<unknown>;
  subscribeHostEvent: (event: string, handler: HostEventHandler) => Promise<() => void>;
}

/** The host of the desktop program; outside it, `inDesktopShell` says false. */
export const desktopHost: HostBridge = { inDesktopShell, invokeCommand, subscribeHostEvent };

/**
 * Subscribes for as long as the caller wants it and returns the function that
 * gives it up. Given up before the subscription is ready, it is ended as soon
 * as it is; no handler runs after giving up. A failed subscription is none.
 */
export function holdHostSubscription<P = unknown>(
  host: Pick<HostBridge, "subscribeHostEvent">,
  event: string,
  handler: HostEventHandler<P>,
): () => void {
  let wanted = true;
  let unsubscribe: (() => void) | undefined;
  host
    .subscribeHostEvent(event, (e) => {
      if (wanted) handler(e as HostEvent<P>);
    })
    .then(
      (end) => {
        if (wanted) unsubscribe = end;
        else end();
      },
      () => undefined,
    );
  return () => {
    wanted = false;
    unsubscribe?.();
    unsubscribe = undefined;
  };
}
