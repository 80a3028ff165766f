// Command line: `npm run devserver -- --port N [--host H] [--state FILE] [--seed demo] [--web-origin URL] [--quiet]`.
import { parseArgs } from "node:util";
import { startDevServer } from "./server.ts";
import { kDemoUser, seedDemo } from "./seed.ts";

const { values } = parseArgs({
  options: {
    port: { type: "string", default: "8787" },
    host: { type: "string", default: "127.0.0.1" },
    state: { type: "string" },
    seed: { type: "string" },
    "web-origin": { type: "string" },
    quiet: { type: "boolean", default: false },
  },
});

const port = Number(values.port);
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error(`devserver: --port must be a port number, not "${values.port}"`);
  process.exit(2);
}
if (values.seed !== undefined && values.seed !== "demo") {
  console.error(`devserver: unknown seed "${values.seed}" (known: demo)`);
  process.exit(2);
}

const server = await startDevServer({
  host: values.host,
  port,
  stateFile: values.state ?? null,
  webOrigin: values["web-origin"],
  log: values.quiet ? undefined : (line) => console.log(line),
});

console.log(`Tovanix devserver: ${server.baseUrl}`);
console.log(`Realtime endpoint: ws://${server.host}:${server.port}/ (ably options: endpoint "${server.host}", port ${server.port}, tls false)`);
if (values.seed === "demo") {
  const { projectId } = seedDemo(server.svc.store);
  server.svc.store.flush();
  console.log(`Demo account: ${kDemoUser.username} / ${kDemoUser.password} (project ${projectId})`);
}

const stop = (): void => {
  server.close().then(() => process.exit(0), () => process.exit(1));
};
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
