// What the host's update commands answer and the download's progress event carries.

export type HostUpdateState = "unconfigured" | "idle" | "current" | "available" | "ready";

/** The panel's own states beside the host's. */
export type UpdateState =
  HostUpdateState | "initializing" | "checking" | "downloading" | "starting" | "error";

export type VerificationKind = "vkz-signed-msi" | "vkz-signed-deb" | "authenticode";

export interface UpdateOffer {
  releaseId: string;
  version: string;
  notes: string;
  size: number;
}

export interface UpdateStatus {
  state: HostUpdateState;
  currentVersion: string;
  offer: UpdateOffer | null;
  installationEnabled: boolean;
  verificationKind: string;
  testBuild: boolean;
  portable: boolean;
}

export interface UpdateProgress {
  received: number;
  total: number;
}

export const UPDATE_PROGRESS_EVENT = "app-update-progress";

/** Ten seconds after start, then every four hours. */
export const FIRST_CHECK_DELAY_MS = 10_000;
export const CHECK_INTERVAL_MS = 14_400_000;

/** Percent of the package received, halves rounded up, at most 100; none while the size is unknown. */
export function progressPercent({ received, total }: UpdateProgress): number | null {
  if (total === 0) return null;
  return Math.min(100, Math.floor((received / total) * 100 + 0.5));
}

export function verificationKindOf(status: UpdateStatus): VerificationKind {
  const kind = status.verificationKind;
  return kind === "vkz-signed-msi" || kind === "vkz-signed-deb" ? kind : "authenticode";
}

/** The German local date and time of a check, e.g. "20.12.2026, 14:05:09". */
export function checkTime(now: Date): string {
  return now.toLocaleString("de-DE", {
    day: "2-digit",
    month: "2-digit",
    year: "numeric",
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
  });
}

/** The question asked before the program closes for the installer. */
export function startConfirmation(openInvoices: number, version: string): string {
  const closing =
    openInvoices > 0
      ? `Die ${openInvoices} geöffneten Rechnungen werden geschlossen. Bitte benötigte Exporte vorher sichern.\n\n`
      : "";
  return `${closing}App schließen und das geprüfte Installationsprogramm für Version ${version} starten? Bestätigen Sie anschließend die Installation in der Abfrage des Systems.`;
}

export function statusText(state: UpdateState, version: string): string {
  switch (state) {
    case "initializing":
      return "Updatekonfiguration wird geprüft …";
    case "unconfigured":
      return "Automatische Updates sind noch nicht eingerichtet. Die App bleibt kostenlos nutzbar.";
    case "checking":
      return "Suche nach Updates …";
    case "current":
      return "Ihre Version ist aktuell.";
    case "available":
      return `Version ${version} ist verfügbar.`;
    case "downloading":
      return "Update wird geladen und geprüft …";
    case "ready":
      return "Das Update wurde heruntergeladen und geprüft. Sie können jetzt die Installation starten.";
    case "starting":
      return "Installationsprogramm wird gestartet …";
    case "error":
      return "Updateprüfung oder Installation nicht möglich. Bitte versuchen Sie es erneut. Ungültige oder nicht verifizierbare Pakete werden nicht installiert.";
    default:
      return "Automatische Prüfung nach dem Start und alle vier Stunden.";
  }
}

export function isWorking(state: UpdateState): boolean {
  return state === "checking" || state === "downloading" || state === "starting";
}
