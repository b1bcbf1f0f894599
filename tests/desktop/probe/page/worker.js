import { label } from "./shared.js";

self.onmessage = (event) => {
  self.postMessage(`worker got ${event.data} and ${label}`);
};
