// The page's only way to the host: named commands with JSON arguments and
// results, and named host events. The command and event modules are imported
// on first use; the shipped page brings them along (main.tsx), so its first
// host calls need no fetch.
import { hostBridge, type CommandArgs, type HostEventHandler } from "./bridge";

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
  const { invoke } = await import("./core");
  return (await invoke(command, args)) as T;
}

/** Subscribes to a host event; resolves with the function that ends the subscription. */
export async function subscribeHostEvent<P = unknown>(
  event: string,
  handler: HostEventHandler<P>,
): Promise<() => void> {
  const { listen } = await import("./event");
  return listen(event, handler as HostEventHandler);
}

/**
 * Subscribes for as long as the caller wants it and returns the function that
 * gives it up. Given up before the subscription is ready, it is ended as soon
 * as it is; no handler runs after giving up.
 */
export function holdHostSubscription<P = unknown>(
  event: string,
  handler: HostEventHandler<P>,
): () => void {
  let wanted = true;
  let unsubscribe: (() => void) | undefined;
  subscribeHostEvent<P>(event, (e) => {
    if (wanted) handler(e);
  }).then(
    (end) => {
      if (wanted) unsubscribe = end;
      else end();
    },
    // A subscription that failed has nothing to end.
    () => undefined,
  );
  return () => {
    wanted = false;
    unsubscribe?.();
    unsubscribe = undefined;
  };
}
