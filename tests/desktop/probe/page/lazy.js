import { label } from "./shared.js";

export const loadedLazily = `lazy with ${label}`;
