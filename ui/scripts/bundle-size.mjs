// Prints the production bundle's size: the JavaScript that the page loads at
// start (the entry chunk and what it imports statically), gzip-compressed,
// and the lazily loaded rest. Builds first unless --no-build is given.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { gzipSync } from "node:zlib";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const uiDir = join(dirname(fileURLToPath(import.meta.url)), "..");
const outDir = join(uiDir, "dist");
if (!process.argv.includes("--no-build")) {
  execFileSync(join(uiDir, "node_modules/.bin/vite"), ["build", "--logLevel", "error", "--manifest"], { cwd: uiDir, stdio: "inherit" });
}

const manifest = JSON.parse(readFileSync(join(outDir, ".vite/manifest.json"), "utf8"));
const gz = (file) => gzipSync(readFileSync(join(outDir, file)), { level: 9 }).length;
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;

const initial = new Set();
const visit = (key) => {
  const chunk = manifest[key];
  if (!chunk || initial.has(chunk.file)) return;
  initial.add(chunk.file);
  for (const dep of chunk.imports ?? []) visit(dep);
};
for (const [key, chunk] of Object.entries(manifest)) if (chunk.isEntry) visit(key);

let initialGz = 0;
let lazyGz = 0;
let lazyCount = 0;
const files = new Set(Object.values(manifest).map((c) => c.file).filter((f) => f.endsWith(".js")));
for (const file of files) {
  if (initial.has(file)) initialGz += gz(file);
  else {
    lazyGz += gz(file);
    lazyCount += 1;
  }
}
console.log(`ui bundle: initial JavaScript ${kb(initialGz)} gzip (target under 150 KB), lazily loaded ${kb(lazyGz)} gzip in ${lazyCount} chunks`);

// The signed-in client on top of the entry: its chunk and what it imports
// statically (the realtime client, the chat window), without the entry.
const client = new Set();
const visitClient = (key) => {
  const chunk = manifest[key];
  if (!chunk || initial.has(chunk.file) || client.has(chunk.file)) return;
  client.add(chunk.file);
  for (const dep of chunk.imports ?? []) visitClient(dep);
};
visitClient("app/ClientApp.tsx");
const clientGz = [...client].reduce((sum, f) => sum + gz(f), 0);
console.log(`ui bundle: signed-in client ${kb(clientGz)} gzip on top of the initial JavaScript (${client.size} chunks)`);
