import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";

// The front end by thread. The app (page code) and the engine's UI-thread half run on
// the page; the worker halves run in Web Workers; engine/shared is what both may use.
// Each half is imported through its index; tests and their fixtures may reach further.
const WORKER_HALVES = ["src/engine/worker/**", "src/validation/worker/**"];
const APP = ["src/app/**", "src/host/**", "src/updates/**", "src/validation/ui/**", "src/main.tsx"];
const TESTS = ["**/*.test.{ts,tsx}", "**/fixtures.ts", "src/engine/testing/**"];

const restrict = (...patterns) => ({
  "no-restricted-imports": ["error", { patterns }],
});
const rule = (regex, message) => ({ regex, message });

const workerHalf = rule(
  "(^|/)engine/worker(/|$)",
  "The page never imports the engine's worker half: documents come from the import job.",
);
const deepShared = rule(
  "(^|/)engine/shared/",
  'Import what both threads use from its index, "engine/shared".',
);
// pdf.js stays out of the start-up code: its two modules are loaded lazily.
const deepUi = rule(
  "(^|/)engine/ui/(?!pdfjs$|pdf-extract$)",
  'Import the UI-thread half from its index, "engine/ui".',
);
const pageCode = rule(
  "^(\\.\\./)+(app|host|updates|ui)(/|$)|(^|/)engine/ui(/|$)|^(react|react-dom|pdfjs-dist)(/|$)",
  "The worker half runs in a Web Worker: no app, host, page or DOM code.",
);
const heavy = rule(
  "^(@xmldom/xmldom|decimal\\.js|pdfjs-dist)(/|$)|^\\.\\./(worker|ui)(/|$)",
  "engine/shared is loaded by the start page: no XML parser, decimal library, pdf.js or worker code.",
);
const sharedDeepFromEngine = rule(
  "^\\.\\./shared/",
  'Import what both threads use from its index, "../shared".',
);

export default tseslint.config(
  { ignores: ["node_modules", "../dist"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "@typescript-eslint/no-explicit-any": "error",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
    },
  },
  { files: APP, ignores: TESTS, rules: restrict(workerHalf, deepShared, deepUi) },
  {
    files: WORKER_HALVES,
    ignores: TESTS,
    languageOptions: { globals: { ...globals.worker } },
    rules: restrict(pageCode, sharedDeepFromEngine),
  },
  {
    files: ["src/engine/ui/**"],
    ignores: TESTS,
    rules: restrict(
      workerHalf,
      rule("^\\.\\./worker(/|$)", "The UI-thread half reaches the import worker by message only."),
      sharedDeepFromEngine,
    ),
  },
  { files: ["src/engine/shared/**"], ignores: TESTS, rules: restrict(heavy) },
);
