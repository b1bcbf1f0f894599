// The build keeps the front end's layers: ESLint refuses imports across the thread
// boundaries and upward between layers, and refuses cycles; the worker halves type-check
// against the Web Worker library only, page code without Node's types.
import { ESLint } from "eslint";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const webDir = fileURLToPath(new URL("../../", import.meta.url));

const isImportRule = (id: string | null) =>
  id === "no-restricted-imports" || (id?.startsWith("import-x/") ?? false);

async function refusedImports(file: string, code: string): Promise<number> {
  const [result] = await new ESLint({ cwd: webDir }).lintText(code, {
    filePath: join(webDir, file),
  });
  return (result?.messages ?? []).filter((m) => isImportRule(m.ruleId)).length;
}

describe("the import rule", () => {
  it.each([
    ["src/app/shell/probe.ts", 'import { parseInvoice } from "../../engine/worker";'],
    ["src/app/shell/probe.ts", 'export const load = () => import("../../engine/worker");'],
    ["src/app/probe.ts", 'export const load = () => import("../engine/worker");'],
    ["src/app/shell/probe.ts", 'import { Limits } from "../../engine/shared/limits";'],
    ["src/app/shell/probe.ts", 'import { readFileSync } from "node:fs";'],
    ["src/app/shell/probe.ts", 'import { UpdatePanel } from "../../updates/UpdatePanel";'],
    ["src/main.tsx", 'import { runImportWorker } from "./engine/ui/import-job";'],
    ["src/main.tsx", 'import { parseInvoice } from "./engine/worker";'],
    ["src/engine/worker/probe.ts", 'import { createRoot } from "react-dom/client";'],
    ["src/engine/worker/probe.ts", 'import { downloadBlob } from "../../app/exports/download";'],
    ["src/engine/worker/probe.ts", 'import { runImportWorker } from "../ui";'],
    ["src/engine/ui/probe.ts", 'import { importFile } from "../worker";'],
    ["src/engine/ui/probe.ts", 'import { downloadBlob } from "../../app/exports/download";'],
    ["src/engine/ui/probe.ts", 'import { callValidateInvoice } from "../../validation/ui";'],
    ["src/engine/shared/probe.ts", 'import Decimal from "decimal.js";'],
    ["src/engine/shared/probe.ts", 'import { parseXmlSafely } from "../worker";'],
    ["src/engine/shared/probe.ts", 'import { App } from "../../app/App";'],
    ["src/engine/shared/probe.ts", 'import { useState } from "react";'],
    ["src/host/probe.ts", 'import { App } from "../app/App";'],
    ["src/validation/ui/probe.ts", 'import { App } from "../../app/App";'],
    ["src/validation/ui/probe.ts", 'import { parseInvoice } from "../../engine/worker";'],
    ["src/validation/worker/probe.ts", 'import { invokeCommand } from "../../host";'],
    ["src/updates/probe.ts", 'import { host } from "../main";'],
  ])("refuses in %s: %s", async (file, code) => {
    expect(await refusedImports(file, code)).toBe(1);
  });

  it.each([
    ["src/app/shell/probe.ts", 'import { Limits } from "../../engine/shared";'],
    ["src/app/pdf/probe.ts", 'import { startPdfWorker } from "../../engine/ui/pdfjs";'],
    ["src/app/shell/probe.ts", 'import { callValidateInvoice } from "../../validation/ui";'],
    ["src/updates/probe.ts", 'import { HelpDialog } from "../app/help";'],
    ["src/engine/worker/probe.ts", 'import { Limits } from "../shared";'],
    ["src/engine/ui/probe.ts", 'import { Limits } from "../shared";'],
    ["src/validation/worker/probe.ts", 'import { parseXmlSafely } from "../../engine/worker";'],
    ["src/app/shell/probe.test.ts", 'import { parseInvoice } from "../../engine/worker";'],
    ["src/app/shell/probe.test.ts", 'import { readFileSync } from "node:fs";'],
  ])("allows in %s: %s", async (file, code) => {
    expect(await refusedImports(file, code)).toBe(0);
  });

  it("refuses an import cycle", async () => {
    const folder = join(webDir, `src/app/cycle-probe-${process.pid}`);
    mkdirSync(folder, { recursive: true });
    try {
      writeFileSync(join(folder, "a.ts"), 'import { b } from "./b";\nexport const a = () => b;\n');
      writeFileSync(join(folder, "b.ts"), 'import { a } from "./a";\nexport const b = () => a;\n');
      const results = await new ESLint({ cwd: webDir }).lintFiles([join(folder, "a.ts")]);
      const rules = results.flatMap((r) => r.messages.map((m) => m.ruleId));
      expect(rules).toContain("import-x/no-cycle");
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});

/** A tsconfig's diagnostics with one more file beside the real ones. */
function typeCheck(configFile: string, probe: string, code: string): string[] {
  const config = parsedConfig(configFile);
  const host = ts.createCompilerHost(config.options);
  const readFile = host.readFile;
  host.fileExists = (name) => name === probe || ts.sys.fileExists(name);
  host.readFile = (name) => (name === probe ? code : readFile(name));
  const program = ts.createProgram([probe], config.options, host);
  return ts
    .getPreEmitDiagnostics(program)
    .map((d) => ts.flattenDiagnosticMessageText(d.messageText, "\n"));
}

function parsedConfig(configFile: string): ts.ParsedCommandLine {
  return ts.getParsedCommandLineOfConfigFile(
    join(webDir, configFile),
    {},
    { ...ts.sys, onUnRecoverableConfigFileDiagnostic: () => {} },
  )!;
}

describe("the page type check", () => {
  const probe = join(webDir, "src/app/shell/probe.ts");

  it("covers the page's code without Node's types", () => {
    const config = parsedConfig("tsconfig.page.json");
    expect(config.options.types).toEqual(["vite/client"]);
    expect(config.fileNames.some((name) => name.endsWith("/src/main.tsx"))).toBe(true);
    expect(config.fileNames.some((name) => name.includes(".test."))).toBe(false);
  });

  it("refuses a Node API and accepts the DOM", () => {
    expect(typeCheck("tsconfig.page.json", probe, "export const cwd = process.cwd();\n")).toEqual([
      expect.stringContaining("Cannot find name 'process'"),
    ]);
    expect(typeCheck("tsconfig.page.json", probe, "export const t = document.title;\n")).toEqual(
      [],
    );
  });
});

describe("the Web Worker type check", () => {
  const config = parsedConfig("tsconfig.worker.json");
  const check = (code: string) =>
    typeCheck("tsconfig.worker.json", join(webDir, "src/engine/worker/probe.ts"), code);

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
