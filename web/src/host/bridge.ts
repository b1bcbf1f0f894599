// The object that the host's webview installs on the window before any page
// script runs. Absent in an ordinary browser.

export type JsonValue =
  null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

/** The argument object of a host command; keys are lower camel case. */
export type CommandArgs = { [key: string]: JsonValue | undefined };

/** What a host event handler receives. */
export interface HostEvent<P = unknown> {
  event: string;
  id: number;
  payload: P;
}

export type HostEventHandler<P = unknown> = (event: HostEvent<P>) => void;

/** The object the host installs on the window. */
export interface InstalledBridge {
  /** Resolves with the command's parsed JSON result; rejects with the host's text as a plain string. */
  invoke(command: string, args?: CommandArgs): Promise<unknown>;
  /** Resolves with the function that ends the subscription. */
  listen(event: string, handler: HostEventHandler): Promise<() => Promise<unknown>>;
}

export const BRIDGE_GLOBAL = "__RAVELIN_HOST__";

export function hostBridge(): InstalledBridge | undefined {
  if (typeof window === "undefined") return undefined;
  const bridge: unknown = Reflect.get(window, BRIDGE_GLOBAL);
  return typeof bridge === "object" && bridge !== null ? (bridge as InstalledBridge) : undefined;
}

export function requireHostBridge(): InstalledBridge {
  const bridge = hostBridge();
  if (!bridge) throw new Error("host bridge missing");
  return bridge;
}
