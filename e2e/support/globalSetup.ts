// Starts the devserver on a random loopback port, builds the web application
// pointed at it, and serves the build; tests find both through the
// environment (TOVANIX_API_URL, TOVANIX_WEB_URL).
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { startDevServer } from "../../devserver/src/server.ts";
import { serveStatic } from "./staticServer.ts";

const uiDir = resolve(import.meta.dirname, "../../ui");

export default async function globalSetup(): Promise<() => Promise<void>> {
  const outDir = mkdtempSync(join(tmpdir(), "tovanix-e2e-ui-"));
  // The web server first: the devserver puts its address into the links it
  // hands out (claim links, password-reset mails).
  const web = await serveStatic(outDir);
  const api = await startDevServer({ host: "127.0.0.1", port: 0, webOrigin: web.url });
  const build = spawnSync(join(uiDir, "node_modules/.bin/vite"), ["build", "--outDir", outDir, "--emptyOutDir", "--logLevel", "warn"], {
    cwd: uiDir,
    env: { ...process.env, VITE_DEFAULT_API_URL: api.baseUrl, VITE_ABLY_ENDPOINT: api.baseUrl, VITE_PUBLIC_WEB_ORIGIN: "http://127.0.0.1:9" },
    stdio: "inherit",
  });
  if (build.status !== 0) {
    await web.close();
    await api.close();
    throw new Error(`building the UI failed (exit ${build.status})`);
  }
  process.env.TOVANIX_API_URL = api.baseUrl;
  process.env.TOVANIX_WEB_URL = web.url;
  // The desktop test loads the same build into the desktop program.
  process.env.TOVANIX_WEB_DIR = outDir;
  return async () => {
    await web.close();
    await api.close();
    rmSync(outDir, { recursive: true, force: true });
  };
}
