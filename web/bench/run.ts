// Runs every benchmark module of this folder (or those named) and prints its figures.
import { readdir } from "node:fs/promises";
import { fileURLToPath, pathToFileURL } from "node:url";
import { join } from "node:path";

const dir = fileURLToPath(new URL(".", import.meta.url));
const wanted = process.argv.slice(2);
const files = (await readdir(dir))
  .filter((name) => name.endsWith(".bench.ts"))
  .filter((name) => wanted.length === 0 || wanted.some((w) => name.includes(w)))
  .sort();
for (const name of files) {
  console.log(`# ${name}`);
  const module = (await import(pathToFileURL(join(dir, name)).href)) as {
    run?: () => Promise<void>;
  };
  if (module.run) await module.run();
}
