// The peer the host's stream handling is measured against: what a small Node agent runner
// does with a stream-json agent. It starts the agent (here `cat` of a recorded stream),
// splits its output into lines, parses each with JSON.parse and makes one JSON event line
// per text delta, as the host does. It prints its own CPU time (not the agent's) as JSON.
// Usage: node node_peer_runner.mjs STREAM_FILE
import { spawn } from "node:child_process";

const [file] = process.argv.slice(2);
const agent = spawn("cat", [file], { stdio: ["ignore", "pipe", "inherit"] });
let rest = "";
let events = 0;
let bytes = 0;

function handle(line) {
  if (!line) return;
  let value;
  try {
    value = JSON.parse(line);
  } catch {
    return;
  }
  const text = value?.event?.delta?.text ?? value?.delta?.text;
  if (typeof text !== "string") return;
  const payload = { responseId: "cpu", chunk: text, done: false, error: null };
  bytes += JSON.stringify({ event: "agent-chunk", payload }).length + 1;
  events += 1;
}

agent.stdout.setEncoding("utf8");
agent.stdout.on("data", (piece) => {
  const lines = (rest + piece).split("\n");
  rest = lines.pop();
  for (const line of lines) handle(line);
});
agent.on("close", () => {
  handle(rest);
  const { user, system } = process.cpuUsage();
  console.log(JSON.stringify({ events, bytes, cpuMs: (user + system) / 1000 }));
});
