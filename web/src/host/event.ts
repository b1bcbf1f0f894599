// The host bridge's event module, loaded on the first subscription.
import { requireHostBridge, type HostEventHandler } from "./bridge";
import { loadedBridgeModules } from "./loaded";

export async function listen(event: string, handler: HostEventHandler): Promise<() => void> {
  const unlisten = await requireHostBridge().listen(event, handler);
  // The handler is gone from the page at once; should telling the host fail
  // (the page is going away), there is nothing left to end.
  return () => {
    unlisten().catch(() => undefined);
  };
}

loadedBridgeModules.listen = listen;
