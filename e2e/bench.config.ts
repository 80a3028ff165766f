import { defineConfig } from "@playwright/test";
import base from "./playwright.config.ts";

// Benchmarks that print figures: the same devserver, build and Chromium as
// the browser tests, and no time limits of theirs as assertions.
//
// Pages reach only loopback addresses through a proxy that refuses everything
// (Chromium never sends loopback through a proxy) rather than through the
// tests' request routing: a routed request waits for the test runner to let
// it through, and that round trip would be timed with the page.
export default defineConfig({
  ...base,
  testDir: "./bench",
  testMatch: "**/*.bench.ts",
  // The team soak runs for an hour: only `make soak` asks for it.
  testIgnore: process.env.TOVANIX_SOAK ? [] : ["**/teamSoak.bench.ts"],
  timeout: 180_000,
  use: {
    ...base.use,
    launchOptions: {
      ...base.use?.launchOptions,
      args: [...(base.use?.launchOptions?.args ?? []), "--proxy-server=http://127.0.0.1:9"],
    },
  },
});
