// The UI's folders are layers, lowest first:
//   kit → platform, api → session → realtime → chat → agents
//     → tasks, boards, billing, projectSetup, settings, network, threads → app → web
// Every import points down (or stays in its folder). A lower layer that needs
// something from above gets it passed in: a callback or a small registry that
// a higher layer fills. `test/` and `contract/` sit outside the layers.
import tseslint from "typescript-eslint";
import importPlugin from "eslint-plugin-import";

const kLayers = [
  ["kit"],
  ["platform"],
  ["api"],
  ["session"],
  ["realtime"],
  ["chat"],
  ["agents"],
  ["tasks", "boards", "billing", "projectSetup", "settings", "network", "threads"],
  ["app"],
  ["web"],
];

// For each folder, every folder of a higher layer, and the test fakes.
// `api` may use `platform` (settings, storage), never the other way round;
// `kit` (shared widgets with no knowledge of the app) uses nothing of ours.
const zones = [
  ...kLayers.flatMap((layer, i) =>
    layer.map((folder) => ({
      target: `./${folder}`,
      from: [...kLayers.slice(i + 1).flat(), "test", "contract"].map((f) => `./${f}`),
      message: `"${folder}" is a lower layer: pass the dependency in from above instead.`,
    })),
  ),
  // The settings pane is a screen like the others, not a library: what other
  // screens use as well lives in a feature folder of its own (boards/,
  // billing/, projectSetup/), a lower layer or kit/. The main window is
  // handed the pane by the page's root (web/) and imports nothing of it.
  {
    target: "./app",
    from: ["./settings"],
    message: "app/ takes nothing from settings/: move what it needs to its feature's folder, a lower layer or kit/; the pane itself comes in from web/.",
  },
  // An agent's page (network/) shows its threads; the threads view uses
  // nothing of network/, so the two never import each other.
  {
    target: "./threads",
    from: ["./network"],
    message: "threads/ takes nothing from network/: what both use lives in agents/.",
  },
];

// Tests inside a layer (and their fakes, `*Fakes.ts`) may use the shared fakes
// in test/, nothing from above.
const testZones = zones.map((z) => (Array.isArray(z.from) ? { ...z, from: z.from.filter((f) => f !== "./test") } : z));

const layered = kLayers.flat().map((f) => `${f}/**/*.{ts,tsx}`);

export default tseslint.config(
  { ignores: ["node_modules/**", "dist/**", "dist-desktop/**"] },
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: { parser: tseslint.parser, ecmaVersion: "latest", sourceType: "module" },
    plugins: { import: importPlugin },
    settings: { "import/resolver": { node: { extensions: [".ts", ".tsx", ".js"] } } },
  },
  {
    files: layered,
    ignores: ["**/*.test.{ts,tsx}", "**/*Fakes.{ts,tsx}"],
    rules: { "import/no-restricted-paths": ["error", { basePath: import.meta.dirname, zones }] },
  },
  {
    files: layered.flatMap((g) => [g.replace("*.{ts,tsx}", "*.test.{ts,tsx}"), g.replace("*.{ts,tsx}", "*Fakes.{ts,tsx}")]),
    rules: { "import/no-restricted-paths": ["error", { basePath: import.meta.dirname, zones: testZones }] },
  },
);
