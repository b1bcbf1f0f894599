import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import { createNodeResolver, importX } from "eslint-plugin-import-x";
import globals from "globals";

// The front end in layers, lowest first: engine/shared (both threads); the engine's
// UI-thread half, its worker half and the host bridge; validation; the app; the update
// panel; main.tsx. A layer imports only from layers below it, the worker halves never
// from page code, and page code never a worker half (statically or lazily). Each half is
// imported through its index; tests and their tooling may reach further.
const WORKER_HALVES = ["src/engine/worker/**", "src/validation/worker/**"];
const PRODUCT = ["src/**/*.{ts,tsx}"];
const TESTS = ["**/*.test.{ts,tsx}", "**/fixtures.ts", "**/testing/**"];
const APP = ["src/app/**", "src/host/**", "src/updates/**", "src/validation/ui/**", "src/main.tsx"];

const restrict = (...patterns) => ({
  "no-restricted-imports": ["error", { patterns }],
});
const rule = (regex, message) => ({ regex, message });

const deepShared = rule(
  "(^|/)engine/shared/",
  'Import what both threads use from its index, "engine/shared".',
);
// pdf.js stays out of the start-up code: its two modules are loaded lazily.
const deepUi = rule(
  "(^|/)engine/ui/(?!pdfjs$|pdf-extract$)",
  'Import the UI-thread half from its index, "engine/ui".',
);
const pageLibraries = rule(
  "^(react|react-dom|lucide-react|pdfjs-dist|jspdf|jspdf-autotable)(/|$)",
  "The worker half runs in a Web Worker: no page or DOM code.",
);
const heavy = rule(
  "^(@xmldom/xmldom|decimal\\.js|pdfjs-dist|jspdf|jspdf-autotable|react|react-dom|lucide-react)(/|$)",
  "engine/shared is loaded by the start page and by workers: no XML parser, decimal library, pdf.js, PDF writer or React.",
);
const sharedDeepFromEngine = rule(
  "^\\.\\./shared/",
  'Import what both threads use from its index, "../shared".',
);

/** One zone: files below `target` must not import from any of `from` (paths below src). */
const zone = (target, from, message) => ({ target, from, message });
const PAGE = "page code never loads a worker half; it talks to the worker by messages.";
const LAYERS = [
  zone(
    "engine/shared",
    ["engine/ui", "engine/worker", "host", "validation", "app", "updates", "main.tsx"],
    "engine/shared is the lowest layer: it imports no other part of the front end.",
  ),
  zone(
    "engine/ui",
    ["engine/worker", "host", "validation", "app", "updates", "main.tsx"],
    "The engine's UI-thread half imports engine/shared only; the import worker is reached by message.",
  ),
  zone(
    "engine/worker",
    ["engine/ui", "host", "validation", "app", "updates", "main.tsx"],
    "The engine's worker half imports engine/shared only.",
  ),
  zone(
    "host",
    ["engine/ui", "engine/worker", "validation", "app", "updates", "main.tsx"],
    "The host bridge imports engine/shared only.",
  ),
  zone(
    "validation",
    ["app", "updates", "main.tsx"],
    "Validation sits below the app: it never imports the app, the update panel or main.tsx.",
  ),
  zone(
    "validation/worker",
    ["validation/ui", "engine/ui", "host"],
    "The validation worker runs in a Web Worker: no page code.",
  ),
  zone("validation/ui", ["validation/worker", "engine/worker"], `The validation road: ${PAGE}`),
  zone(
    "app",
    ["updates", "main.tsx", "engine/worker", "validation/worker"],
    `The app sits below the update panel and main.tsx; ${PAGE}`,
  ),
  zone(
    "updates",
    ["main.tsx", "engine/worker", "validation/worker"],
    `The update panel sits below main.tsx; ${PAGE}`,
  ),
  zone("main.tsx", ["engine/worker", "validation/worker"], `main.tsx: ${PAGE}`),
];

export default tseslint.config(
  { ignores: ["node_modules", "../dist"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { "react-hooks": reactHooks, "import-x": importX },
    settings: {
      "import-x/extensions": [".ts", ".tsx", ".js"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import-x/resolver-next": [
        createNodeResolver({ extensions: [".ts", ".tsx", ".js", ".json"] }),
      ],
    },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "@typescript-eslint/no-explicit-any": "error",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
    },
  },
  {
    files: PRODUCT,
    ignores: TESTS,
    languageOptions: { globals: { ...globals.browser } },
    rules: {
      "import-x/no-restricted-paths": ["error", { basePath: "src", zones: LAYERS }],
      "import-x/no-cycle": ["error", { ignoreExternal: true }],
      "import-x/no-nodejs-modules": "error",
    },
  },
  { files: APP, ignores: TESTS, rules: restrict(deepShared, deepUi) },
  {
    files: WORKER_HALVES,
    ignores: TESTS,
    languageOptions: { globals: { ...globals.worker } },
    rules: restrict(pageLibraries, sharedDeepFromEngine),
  },
  { files: ["src/engine/ui/**"], ignores: TESTS, rules: restrict(sharedDeepFromEngine) },
  { files: ["src/engine/shared/**"], ignores: TESTS, rules: restrict(heavy) },
);
