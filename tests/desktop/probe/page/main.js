import { label } from "./shared.js";

document.getElementById("state").textContent = `ready: ${label}`;
