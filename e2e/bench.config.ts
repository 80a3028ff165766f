import { defineConfig } from "@playwright/test";
import base from "./playwright.config.ts";

// Benchmarks that print figures: the same devserver, build and Chromium as
// the browser tests, and no time limits of theirs as assertions.
export default defineConfig({
  ...base,
  testDir: "./bench",
  testMatch: "**/*.bench.ts",
  timeout: 180_000,
});
