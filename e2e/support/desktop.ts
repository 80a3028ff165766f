// The real desktop program for end-to-end tests: an Xvfb display, a private
// D-Bus session with an unlocked keyring (the credential store), and
// WebKitWebDriver driving the program's window over its REST protocol.
import { spawn, type ChildProcess } from "node:child_process";
import { closeSync, existsSync, mkdtempSync, openSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const kWebDriver = "/usr/bin/WebKitWebDriver";

const stopped = (child: ChildProcess): Promise<void> =>
  new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve();
    else child.once("exit", () => resolve());
  });

// Reads the first line a child writes on one of its streams.
function firstLine(stream: NodeJS.ReadableStream, what: string, timeoutMs = 60_000): Promise<string> {
  return new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error(`${what} did not start`)), timeoutMs);
    stream.on("data", (piece: Buffer) => {
      text += piece.toString();
      const end = text.indexOf("\n");
      if (end >= 0) {
        clearTimeout(timer);
        resolve(text.slice(0, end).trim());
      }
    });
    stream.on("end", () => reject(new Error(`${what} ended before starting`)));
  });
}

export interface Running {
  stop(): Promise<void>;
}

export async function startXvfb(): Promise<Running & { display: string }> {
  const child = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1400x900x24", "-nolisten", "tcp"], { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  const number = await firstLine(child.stdio[3] as NodeJS.ReadableStream, "Xvfb");
  return {
    display: `:${number}`,
    stop: async () => {
      child.kill();
      await stopped(child);
    },
  };
}

// A session bus without service activation, so only the keyring started here
// owns the Secret Service name.
const kBusConfig = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
`;

// Starts the keyring, waits until it serves, prints the bus address, and keeps
// the session until standard input closes.
const kSessionScript =
  "printf '%s' tovanix-test | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 & keyring=$!;" +
  " gdbus wait --session --timeout 60 org.freedesktop.secrets >/dev/null || exit 1;" +
  ' echo "$DBUS_SESSION_BUS_ADDRESS"; read _done; kill $keyring; wait $keyring';

export async function startSecretService(home: string): Promise<Running & { busAddress: string }> {
  const config = join(home, "session.conf");
  writeFileSync(config, kBusConfig);
  const env: NodeJS.ProcessEnv = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CONFIG_HOME: join(home, "config"), XDG_RUNTIME_DIR: home };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.DISPLAY;
  const child = spawn("dbus-run-session", [`--config-file=${config}`, "--", "sh", "-c", kSessionScript], { env, stdio: ["pipe", "pipe", "ignore"] });
  const busAddress = await firstLine(child.stdout!, "the keyring session");
  return {
    busAddress,
    stop: async () => {
      child.stdin!.end();
      await stopped(child);
    },
  };
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address ? resolve(address.port) : reject(new Error("no port"))));
    });
  });
}

export type Json = Record<string, unknown>;

// One WebKitWebDriver session on the desktop program.
export interface DesktopSession {
  // Runs a function body in the window and answers its return value.
  execute<T>(body: string, ...args: unknown[]): Promise<T>;
  // Waits until the body returns something truthy; answers it.
  waitFor<T>(body: string, what: string, timeoutMs?: number, ...args: unknown[]): Promise<T>;
  // Sends input sources' actions (keys pressed and released, say) to the window.
  perform(actions: Json[]): Promise<void>;
  close(): Promise<void>;
}

// `logFile`: where the driver's and the program's output go (nowhere when not given).
export async function startDesktop(binary: string, testPage: string, env: NodeJS.ProcessEnv, logFile?: string): Promise<DesktopSession> {
  const port = await freePort();
  const log = logFile ? openSync(logFile, "a") : null;
  const driver = spawn(kWebDriver, [`--port=${port}`, "--host=127.0.0.1"], { env, stdio: log === null ? "ignore" : ["ignore", log, log] });
  if (log !== null) closeSync(log);
  const base = `http://127.0.0.1:${port}`;
  const send = async (method: string, path: string, body?: Json): Promise<Json> => {
    const res = await fetch(base + path, { method, headers: { "Content-Type": "application/json" }, body: body && JSON.stringify(body) });
    const reply = (await res.json()) as { value: Json };
    if (!res.ok) throw new Error(`WebDriver ${method} ${path}: ${JSON.stringify(reply.value)}`);
    return reply;
  };
  for (let i = 0; ; i++) {
    try {
      await send("GET", "/status");
      break;
    } catch (e) {
      if (i > 200) throw e;
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  const created = await send("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation", "--test-page", testPage] } } },
  });
  const sessionId = (created.value as { sessionId: string }).sessionId;
  const execute = async <T>(body: string, ...args: unknown[]): Promise<T> => (await send("POST", `/session/${sessionId}/execute/sync`, { script: body, args })).value as T;
  return {
    execute,
    waitFor: async <T>(body: string, what: string, timeoutMs = 20_000, ...args: unknown[]): Promise<T> => {
      const until = Date.now() + timeoutMs;
      for (;;) {
        const value = await execute<T>(body, ...args).catch(() => null);
        if (value) return value;
        if (Date.now() > until) throw new Error(`the desktop window never showed ${what}`);
        await new Promise((r) => setTimeout(r, 100));
      }
    },
    perform: async (actions: Json[]): Promise<void> => {
      await send("POST", `/session/${sessionId}/actions`, { actions });
    },
    close: async () => {
      await send("DELETE", `/session/${sessionId}`).catch(() => {});
      driver.kill();
      await stopped(driver);
    },
  };
}

// The program with its own display, keyring and data folder (`{home}/data`,
// the settings file in `desktopSettingsDir(home)`), as a test starts it.
export async function launchDesktop(binary: string, home: string, env: NodeJS.ProcessEnv = {}, logFile?: string): Promise<DesktopSession & { display: string; busAddress: string }> {
  const xvfb = await startXvfb();
  const keyring = await startSecretService(home).catch(async (e: unknown) => {
    await xvfb.stop();
    throw e;
  });
  const stopAround = async () => {
    await keyring.stop();
    await xvfb.stop();
  };
  const desktop = await startDesktop(binary, join(process.env.TOVANIX_WEB_DIR ?? "", "index.html"), {
    ...process.env,
    DISPLAY: xvfb.display,
    DBUS_SESSION_BUS_ADDRESS: keyring.busAddress,
    XDG_DATA_HOME: join(home, "data"),
    HOME: home,
    NO_AT_BRIDGE: "1",
    GTK_A11Y: "none",
    LIBGL_ALWAYS_SOFTWARE: "1",
    ...env,
  }, logFile).catch(async (e: unknown) => {
    await stopAround();
    throw e;
  });
  return {
    ...desktop,
    display: xvfb.display,
    busAddress: keyring.busAddress,
    close: async () => {
      await desktop.close();
      await stopAround();
    },
  };
}

export const desktopSettingsDir = (home: string): string => join(home, "data", "com.tovanix.hub");

export const desktopBinary = (): string | null => {
  const bin = process.env.TOVANIX_DESKTOP_BIN;
  return bin && existsSync(bin) && existsSync(kWebDriver) ? bin : null;
};

export const tempDir = (prefix: string): string => mkdtempSync(join(tmpdir(), prefix));

// Script bodies run in the desktop window. React reads a field's value through
// its own setter, so fields are set through the element prototype's setter.
export const kHelpers = `
const byPlaceholder = (p) => [...document.querySelectorAll("input, textarea")].find((el) => el.placeholder === p);
const setValue = (el, value) => {
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
  el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
};
const button = (text) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text && !b.disabled);
`;

export async function fill(desktop: DesktopSession, placeholder: string, value: string): Promise<void> {
  await desktop.waitFor(`${kHelpers} return Boolean(byPlaceholder(arguments[0]));`, `the field "${placeholder}"`, 20_000, placeholder);
  await desktop.execute(`${kHelpers} setValue(byPlaceholder(arguments[0]), arguments[1]);`, placeholder, value);
}

export async function click(desktop: DesktopSession, text: string): Promise<void> {
  await desktop.waitFor(`${kHelpers} const b = button(arguments[0]); if (b) b.click(); return Boolean(b);`, `the button "${text}"`, 20_000, text);
}

export const kShowsText = "return document.body.innerText.includes(arguments[0]);";
