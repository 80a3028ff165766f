// A stand-in notification service on a desktop program's private session bus
// (tests/tools/notification_service.cpp, built with the host's tests): it
// records every notification as a JSON line and activates one on request.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { resolve } from "node:path";
import { createInterface } from "node:readline";

export const notificationService = (): string => process.env.TOVANIX_NOTIFICATION_SERVICE ?? resolve(import.meta.dirname, "../../build/tests/notification_service");

export interface Shown {
  id: number;
  app: string;
  summary: string;
  body: string;
  actions: string[];
  desktopEntry?: string;
}

export function startStandIn(service: string, busAddress: string): { shown: Shown[]; ready: Promise<void>; invoke(id: number): void; stop(): void } {
  const child: ChildProcessWithoutNullStreams = spawn(service, [], { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: busAddress }, stdio: "pipe" });
  const shown: Shown[] = [];
  let ready!: () => void;
  const isReady = new Promise<void>((r) => (ready = r));
  createInterface({ input: child.stdout }).on("line", (line) => {
    if (line === "ready") ready();
    else if (line.startsWith("{") && line.includes('"summary"')) shown.push(JSON.parse(line) as Shown);
  });
  return { shown, ready: isReady, invoke: (id) => child.stdin.write(`invoke ${id}\n`), stop: () => child.kill() };
}
