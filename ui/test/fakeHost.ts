// A fake desktop shell: the IPC bridge object with an in-memory store file,
// host commands that tests can replace, and host events tests can emit.
import type { HostIpc } from "../platform/hostIpc.ts";
import { hostEventHub } from "./hostEventHub.ts";
import type { JsonValue } from "../platform/storage.ts";

type Command = (args: Record<string, unknown>) => unknown;

export interface FakeHost {
  ipc: HostIpc;
  store: Map<string, JsonValue>;
  commands: Map<string, Command>;
  // Every command, in call order: "get_settings", "plugin:store|get auth", ...
  calls: string[];
  emit(event: string, payload: unknown): void;
  listeners(event: string): number;
}

export function fakeHost(log: string[] = []): FakeHost {
  const store = new Map<string, JsonValue>();
  const events = hostEventHub();
  const commands = new Map<string, Command>([
    ["plugin:store|get", (a) => store.get(String(a.key)) ?? null],
    ["plugin:store|set", (a) => void store.set(String(a.key), a.value as JsonValue)],
    ["plugin:store|delete", (a) => void store.delete(String(a.key))],
    ["plugin:store|clear", () => store.clear()],
  ]);
  const ipc: HostIpc = {
    async invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
      log.push(cmd.startsWith("plugin:store|") && "key" in args ? `${cmd} ${String(args.key)}` : cmd);
      const command = commands.get(cmd);
      if (!command) throw `unknown command ${cmd}`;
      return (await command(args)) as T;
    },
    listen: events.listen,
  };
  return {
    ipc,
    store,
    commands,
    calls: log,
    emit: events.emit,
    listeners: events.listeners,
  };
}

// Loads a fresh copy of the modules with the bridge present, as the desktop
// shell's page would at start.
export async function asDesktop<T>(host: FakeHost, load: () => Promise<T>): Promise<T> {
  const { vi } = await import("vitest");
  window.__TOVANIX_IPC__ = host.ipc;
  vi.resetModules();
  try {
    return await load();
  } finally {
    delete window.__TOVANIX_IPC__;
  }
}
