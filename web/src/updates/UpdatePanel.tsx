import { useEffect, useState, useSyncExternalStore } from "react";
import { RefreshCw, ShieldCheck } from "lucide-react";
import type { UpdatePanelProps } from "../app/help";
import { providerConfig } from "../app/help/provider";
import { invokeCommand, subscribeHostEvent } from "../host";
import { UpdatePanelController, type UpdateHost } from "./controller";
import { isWorking, statusText, type VerificationKind } from "./protocol";

/** What is checked before the start, by the kind of package this build installs. */
const checksText: Record<VerificationKind, string> = {
  "vkz-signed-msi":
    "Vor dem Start werden signierte Metadaten, Paketgröße, SHA-256 und die getrennte VKZ-Paketsignatur geprüft. Vor dem Start fragt die App zusätzlich, ob das Installationsprogramm ausgeführt werden soll.",
  "vkz-signed-deb":
    "Vor dem Start werden signierte Metadaten, Paketgröße, SHA-256, die getrennte VKZ-Paketsignatur sowie Name, Version und Architektur des Debian-Pakets geprüft. Die Installation bestätigen Sie anschließend in der Abfrage des Systems.",
  authenticode:
    "Vor dem Start werden signierte Metadaten, Paketgröße, SHA-256, die Windows-Signatur und der freigegebene Herausgeber geprüft.",
};

const pageHost: UpdateHost = {
  invokeCommand,
  subscribeHostEvent,
  confirm: (text) => window.confirm(text),
  now: () => new Date(),
};

/** The self-update's side of the release dialog: bar button, state and the view "updates". */
export function UpdatePanel(props: UpdatePanelProps) {
  return <UpdatePanelWith host={pageHost} {...props} />;
}

export function UpdatePanelWith({
  host,
  openInvoices,
  busy,
  openUpdates,
  children,
}: UpdatePanelProps & { host: UpdateHost }) {
  const [controller] = useState(() => new UpdatePanelController(host));
  const s = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  useEffect(() => {
    controller.mount();
    return () => controller.unmount();
  }, [controller]);
  const { runUpdateCheck, downloadAndVerifyUpdate, startVerifiedUpdate } = controller;

  const working = isWorking(s.state);

  const barButton = (
    <button
      type="button"
      onClick={() => {
        openUpdates();
        if (controller.getSnapshot().state === "idle") void runUpdateCheck();
      }}
    >
      <RefreshCw aria-hidden="true" />
      {s.state === "available" ? `Update ${s.versionText} verfügbar` : "App-Updates"}
    </button>
  );

  const view = (
    <section className="update-panel">
      <p role="status">{statusText(s.state, s.versionText)}</p>
      {s.portable && (
        <p>
          Portable-Version: Neue ZIP-Dateien können Sie über die{" "}
          <a href={providerConfig.productUrl} target="_blank" rel="noreferrer">
            Produktseite
          </a>{" "}
          beziehen. Ein Installer wird aus der portablen App nicht gestartet.
        </p>
      )}
      {s.configured && !s.installationEnabled && !s.portable && (
        <p>
          Automatische Updateprüfungen sind aktiv. Download und Installation bleiben bis zur
          {s.verificationKind !== "authenticode"
            ? " Freigabe des VKZ-Paketprüfschlüssels gesperrt."
            : " Freigabe des Windows-Herausgebers gesperrt."}
        </p>
      )}
      {s.lastCheckTime !== "" && <p className="muted">Zuletzt geprüft: {s.lastCheckTime}</p>}
      <p>
        <ShieldCheck aria-hidden="true" /> Es werden keine Rechnungen übertragen.{" "}
        {checksText[s.verificationKind]}
      </p>
      {s.notesText !== "" && (
        <div className="update-notes">
          <h3>Änderungen in v{s.versionText}</h3>
          <p>{s.notesText}</p>
        </div>
      )}
      {s.state === "downloading" && (
        <progress max={100} value={s.progress ?? undefined} aria-label="Update herunterladen" />
      )}
      <div className="update-buttons">
        <button
          type="button"
          disabled={!s.configured || working}
          onClick={() => void runUpdateCheck()}
        >
          <RefreshCw aria-hidden="true" /> Jetzt nach Updates suchen
        </button>
        {s.installationEnabled && s.offer && s.state === "available" && (
          <button
            type="button"
            className="primary"
            disabled={busy}
            onClick={() => void downloadAndVerifyUpdate(busy)}
          >
            Update herunterladen und prüfen
          </button>
        )}
        {s.installationEnabled && s.offer && s.state === "ready" && (
          <button
            type="button"
            className="primary"
            disabled={busy}
            onClick={() => void startVerifiedUpdate(busy, openInvoices)}
          >
            App schließen und Update starten
          </button>
        )}
      </div>
      {busy && <p>Bitte warten Sie, bis der aktuelle Import oder Prüflauf abgeschlossen ist.</p>}
    </section>
  );

  return children({ state: s.state, barButton, view });
}
