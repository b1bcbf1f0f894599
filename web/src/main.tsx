import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { APP_VERSION } from "./engine/version";
import "./app/styles/app.css";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <p>Ravelin {APP_VERSION}</p>
    </StrictMode>,
  );
}
