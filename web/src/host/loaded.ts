// The bridge's command and event modules, once evaluated. A call that finds its
// module here reaches the host before it returns: the page's first calls then go
// out while the start script runs, not after the page's first layout.
import type { CommandArgs, HostEventHandler } from "./bridge";

export const loadedBridgeModules: {
  invoke?: (command: string, args?: CommandArgs) => Promise<unknown>;
  listen?: (event: string, handler: HostEventHandler) => Promise<() => void>;
} = {};
