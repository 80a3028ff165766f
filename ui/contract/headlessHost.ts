// The desktop bridge implemented over the real host: `tovanix --headless`
// started as a child process, speaking JSON lines. The store plugin, which
// only the desktop shell serves, is kept in memory here.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync } from "node:fs";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import path from "node:path";
import type { HostIpc } from "../platform/hostIpc.ts";
import { hostEventHub } from "../test/hostEventHub.ts";

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

export const kHostBinary = process.env.TOVANIX_BIN ?? path.join(repoRoot, "build/tovanix");
export const kFakeToolsDir = path.join(repoRoot, "tests/fixtures/bin");

export interface HeadlessHost {
  ipc: HostIpc;
  // Every command sent to the host process, in order.
  commands: string[];
  stderr(): string;
  stop(): Promise<void>;
}

export function startHeadlessHost(env: Record<string, string>): HeadlessHost {
  if (!existsSync(kHostBinary)) throw new Error(`${kHostBinary} is missing: build the host first (make build) or set TOVANIX_BIN`);
  const child: ChildProcessWithoutNullStreams = spawn(kHostBinary, ["--headless"], { env: { ...process.env, ...env }, stdio: "pipe" });
  let nextId = 1;
  let errText = "";
  const pending = new Map<number, { resolve(v: unknown): void; reject(e: unknown): void }>();
  const events = hostEventHub();
  const store = new Map<string, unknown>();
  const commands: string[] = [];

  child.stderr.on("data", (d: Buffer) => void (errText += d.toString()));
  createInterface({ input: child.stdout }).on("line", (line) => {
    const msg = JSON.parse(line) as { id?: number; ok?: boolean; result?: unknown; error?: string; event?: string; payload?: unknown };
    if (msg.event !== undefined) {
      events.emit(msg.event, msg.payload);
      return;
    }
    const waiter = msg.id === undefined ? undefined : pending.get(msg.id);
    if (!waiter) return;
    pending.delete(msg.id!);
    if (msg.ok) waiter.resolve(msg.result ?? null);
    else waiter.reject(msg.error ?? "unknown failure");
  });

  const storeCommand = (cmd: string, args: Record<string, unknown>): unknown => {
    const key = String(args.key);
    if (cmd === "plugin:store|get") return store.get(key) ?? null;
    if (cmd === "plugin:store|set") store.set(key, args.value);
    else if (cmd === "plugin:store|delete") store.delete(key);
    else if (cmd === "plugin:store|clear") store.clear();
    return null;
  };

  const ipc: HostIpc = {
    async invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
      if (cmd.startsWith("plugin:store|")) return storeCommand(cmd, args) as T;
      commands.push(cmd);
      const id = nextId++;
      const reply = new Promise<unknown>((resolve, reject) => pending.set(id, { resolve, reject }));
      child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
      return (await reply) as T;
    },
    listen: events.listen,
  };

  return {
    ipc,
    commands,
    stderr: () => errText,
    stop: () =>
      new Promise<void>((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once("exit", () => resolve());
        // End of input: the host finishes every accepted run, then exits.
        child.stdin.end();
      }),
  };
}

type UnionToIntersection<U> = (U extends unknown ? (x: U) => void : never) extends (x: infer I) => void ? I : never;

// The page's modules, imported after the bridge is mocked, as one object.
export const mergeModules = <M extends object[]>(mods: M): UnionToIntersection<M[number]> => Object.assign({}, ...mods) as UnionToIntersection<M[number]>;
