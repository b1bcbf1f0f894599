// The build keeps the engine's halves apart: ESLint refuses imports across the thread
// boundaries, and the worker halves type-check against the Web Worker library only.
import { ESLint } from "eslint";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const webDir = fileURLToPath(new URL("../../", import.meta.url));

async function restrictedImports(file: string, code: string): Promise<number> {
  const [result] = await new ESLint({ cwd: webDir }).lintText(code, {
    filePath: join(webDir, file),
  });
  return (result?.messages ?? []).filter((m) => m.ruleId === "no-restricted-imports").length;
}

describe("the import rule", () => {
  it.each([
    ["src/app/shell/probe.ts", 'import { parseInvoice } from "../../engine/worker";'],
    ["src/app/shell/probe.ts", 'import { Limits } from "../../engine/shared/limits";'],
    ["src/main.tsx", 'import { runImportWorker } from "./engine/ui/import-job";'],
    ["src/engine/worker/probe.ts", 'import { createRoot } from "react-dom/client";'],
    ["src/engine/worker/probe.ts", 'import { downloadBlob } from "../../app/exports/download";'],
    ["src/engine/worker/probe.ts", 'import { runImportWorker } from "../ui";'],
    ["src/engine/ui/probe.ts", 'import { importFile } from "../worker";'],
    ["src/engine/shared/probe.ts", 'import Decimal from "decimal.js";'],
    ["src/engine/shared/probe.ts", 'import { parseXmlSafely } from "../worker";'],
  ])("refuses in %s: %s", async (file, code) => {
    expect(await restrictedImports(file, code)).toBe(1);
  });

  it.each([
    ["src/app/shell/probe.ts", 'import { Limits } from "../../engine/shared";'],
    ["src/app/pdf/probe.ts", 'import { startPdfWorker } from "../../engine/ui/pdfjs";'],
    ["src/engine/worker/probe.ts", 'import { Limits } from "../shared";'],
    ["src/engine/ui/probe.ts", 'import { Limits } from "../shared";'],
    ["src/app/shell/probe.test.ts", 'import { parseInvoice } from "../../engine/worker";'],
  ])("allows in %s: %s", async (file, code) => {
    expect(await restrictedImports(file, code)).toBe(0);
  });
});

describe("the Web Worker type check", () => {
  const config = ts.getParsedCommandLineOfConfigFile(
    join(webDir, "tsconfig.worker.json"),
    {},
    { ...ts.sys, onUnRecoverableConfigFileDiagnostic: () => {} },
  )!;

  /** The diagnostics of one more file in the worker half, beside the real ones. */
  function check(code: string): string[] {
    const probe = join(webDir, "src/engine/worker/probe.ts");
    const host = ts.createCompilerHost(config.options);
    const readFile = host.readFile;
    host.fileExists = (name) => name === probe || ts.sys.fileExists(name);
    host.readFile = (name) => (name === probe ? code : readFile(name));
    const program = ts.createProgram([probe], config.options, host);
    return ts
      .getPreEmitDiagnostics(program)
      .map((d) => ts.flattenDiagnosticMessageText(d.messageText, "\n"));
  }

  it("uses the Web Worker library and no DOM", () => {
    expect(config.options.lib).toEqual(["lib.es2023.d.ts", "lib.webworker.d.ts"]);
    expect(config.fileNames.some((name) => name.includes("/engine/worker/"))).toBe(true);
  });

  it("refuses a DOM global and accepts the worker's own", () => {
    expect(check("export const title = document.title;\n")).toEqual([
      expect.stringContaining("Cannot find name 'document'"),
    ]);
    expect(check("export const post = self.postMessage;\n")).toEqual([]);
  });
});
