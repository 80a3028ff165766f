import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// The signed-in client's chunk is loaded at start-up, but most of it first
// runs when a chat opens. This hint has V8 compile all of it while it loads,
// off the main thread, rather than function by function as the first chat
// opens. Other engines ignore the comment.
const compileClientEagerly: Plugin = {
  name: "compile-client-eagerly",
  generateBundle: {
    order: "post",
    handler(_options, bundle) {
      for (const chunk of Object.values(bundle)) {
        if (chunk.type === "chunk" && chunk.name === "ClientApp") chunk.code = `//# allFunctionsCalledOnLoad\n${chunk.code}`;
      }
    },
  },
};

// `vite build` makes the web application (dist/); `vite build --mode desktop`
// makes the copy that the desktop shell embeds (dist-desktop/). Both are the
// same application: whether it runs on the desktop is decided at run time.
export default defineConfig(({ mode }) => ({
  plugins: [react(), compileClientEagerly],
  build: {
    outDir: mode === "desktop" ? "dist-desktop" : "dist",
    emptyOutDir: true,
    sourcemap: false,
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./test/setup.ts"],
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**", "dist-desktop/**", "contract/**"],
    pool: "threads",
    maxWorkers: 2,
    // Rendering whole screens in jsdom is CPU-bound: on a busy machine a test
    // that takes one second alone can take several. No test measures speed.
    testTimeout: 30_000,
    restoreMocks: true,
    unstubGlobals: true,
    unstubEnvs: true,
  },
}));
