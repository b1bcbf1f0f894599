import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { printActions } from "./app/print";
import type { DocumentActions, ShellOperations } from "./app/shell/actions";
import { runImportWorker } from "./engine/ui";
import { desktopHost, inDesktopShell } from "./host";
import { UpdatePanel } from "./updates/UpdatePanel";
import { validationActions } from "./validation/ui";
import "./app/styles/app.css";
// The page's first host calls (the files handed over, the event subscriptions) are made
// by the App's mount effects: the bridge's command and event modules (a few lines each)
// come with the page, so those calls wait for no fetch of their own.
import "./host/core";
import "./host/event";

// Norm validation needs the host's validators; a plain browser offers none.
const validation = inDesktopShell() ? validationActions : undefined;
const actions = (operations: ShellOperations): DocumentActions => ({
  ...validation?.(operations),
  ...printActions(operations),
});

const root = document.getElementById("root");
if (root) {
  const app = createRoot(root);
  // Drawn at once, and with it the mount effects run, instead of in a task of React's
  // own after the page has loaded and painted.
  flushSync(() =>
    app.render(
      <StrictMode>
        <App
          host={desktopHost}
          runImport={runImportWorker}
          actions={actions}
          updatePanel={UpdatePanel}
        />
      </StrictMode>,
    ),
  );
}
