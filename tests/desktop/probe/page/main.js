import { label } from "./shared.js";

document.getElementById("state").textContent = `ready: ${label}`;
// The first bridge message, as the viewer's page sends one when it mounts.
void window.__RAVELIN_HOST__?.invoke("probe_echo", { ready: true });
