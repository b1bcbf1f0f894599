import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import type { HostBridge } from "./app/intake/sources";
import { printActions } from "./app/print";
import type { DocumentActions, ShellOperations } from "./app/shell/actions";
import { runImportWorker } from "./engine/ui";
import { inDesktopShell, invokeCommand, subscribeHostEvent } from "./host";
import { UpdatePanel } from "./updates/UpdatePanel";
import { validationActions } from "./validation/ui";
import "./app/styles/app.css";

const host: HostBridge = { inDesktopShell, invokeCommand, subscribeHostEvent };

// Norm validation needs the host's validators; a plain browser offers none.
const validation = inDesktopShell() ? validationActions : undefined;
const actions = (operations: ShellOperations): DocumentActions => ({
  ...validation?.(operations),
  ...printActions(operations),
});

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App host={host} runImport={runImportWorker} actions={actions} updatePanel={UpdatePanel} />
    </StrictMode>,
  );
}
