// A team whose members host agents on their own machines: several accounts in
// a Team organization's projects, and desktop programs that each run with a
// home, display and keyring of their own, can quit and come back on the same
// home, and are driven through WebKitWebDriver.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { call, type Account } from "./service.ts";
import { kHelpers, launchDesktop, tempDir, type DesktopSession } from "./desktop.ts";
import { writeDesktopSettings } from "./desktopSettings.ts";
import { kKey, press } from "./desktopKeyboard.ts";
import { desktopProcessTree } from "./processTree.ts";

export const kFakeTools = resolve(import.meta.dirname, "../../tests/fixtures/bin");
export const kDemoAgent = resolve(import.meta.dirname, "../../scripts/demo-agent");

// A project of an organization on the given plan, with the others as plain members.
export async function teamProject(owner: Account, members: Account[], name: string, plan = "team"): Promise<{ orgId: string; projectId: string }> {
  const org = await call(owner.token, "POST", "/api/orgs", { name: `${name} org` });
  const orgId = (org.body.org as { id: string }).id;
  const billed = await call(null, "POST", `/__devserver/orgs/${orgId}/billing`, { plan });
  if (billed.status !== 200) throw new Error(`putting the organization on ${plan} failed: ${billed.status}`);
  const created = await call(owner.token, "POST", "/api/projects", { name, orgId });
  const projectId = (created.body.project as { id: string }).id;
  for (const m of members) {
    const added = await call(owner.token, "POST", `/api/projects/${projectId}/members`, { username: m.username, role: "member" });
    if (added.status !== 201) throw new Error(`adding ${m.username} failed: ${added.status}`);
  }
  return { orgId, projectId };
}

export interface HostedAgent {
  projectId: string;
  projectName: string;
  name: string;
  // "custom" runs `command` (the demo agent, which echoes the message, when not
  // given); "claude" the fake claude.
  provider: "custom" | "claude";
  command?: string;
}

export interface TeamHostOptions {
  // Accounts whose messages may run this machine's agents without asking, per project.
  trusted?: Record<string, string[]>;
  // Where the program's and its driver's output go.
  logFile?: string;
  machineName?: string;
}

export interface TeamHost {
  who: Account;
  home: string;
  session(): DesktopSession & { display: string; busAddress: string };
  // The window of the program now running shows the signed-in user.
  ready(): Promise<void>;
  openChat(projectId: string): Promise<void>;
  // Writes in the open chat's message field and presses Enter, as the user would.
  send(text: string): Promise<void>;
  // Whether a bubble holding the text is shown, and in which state.
  bubbleStatus(text: string): Promise<string | null>;
  waitForBubble(text: string, status?: string, timeoutMs?: number): Promise<void>;
  // Answers the approval card of the agent whose text holds `text` with the button named.
  answerApproval(agentName: string, text: string, button: string, timeoutMs?: number): Promise<void>;
  hide(): Promise<void>;
  // Quits through the app's own Ctrl+Q, then ends its display and keyring.
  quit(): Promise<void>;
  // Starts the program again on the same home (settings, chat cache, keyring).
  start(): Promise<void>;
  // Kills the program with SIGKILL, as a crash would, then ends its display and keyring.
  kill(): Promise<void>;
  // Stops every process of the program (SIGSTOP), as a machine going to sleep; `resume` continues them.
  pause(): void;
  resume(): void;
  close(): Promise<void>;
}

// Writes the settings file that signs the program in and registers its agents.
export function writeTeamHostSettings(home: string, who: Account, agents: HostedAgent[], options: TeamHostOptions): void {
  const work = join(home, "work");
  mkdirSync(work, { recursive: true });
  writeDesktopSettings(home, {
    signedIn: who,
    machineName: options.machineName ?? `${who.username}-machine`,
    agents: agents.map((a) => ({
      projectId: a.projectId,
      projectName: a.projectName,
      projectDir: work,
      agentName: a.name,
      agentProvider: a.provider,
      accountId: who.userId,
      ...(a.provider === "custom" ? { customCommand: a.command ?? `'${kDemoAgent}' {prompt}` } : {}),
    })),
    trusted: options.trusted ?? {},
  });
}

// Script bodies run in the desktop window.
const kFindBubble = `const rows = [...document.querySelectorAll(".bubble-row")].filter((r) => r.textContent.includes(arguments[0]));`;

export async function teamHost(binary: string, who: Account, agents: HostedAgent[], options: TeamHostOptions = {}): Promise<TeamHost> {
  const home = tempDir("tovanix-team-");
  writeTeamHostSettings(home, who, agents, options);
  const env = { PATH: `${kFakeTools}:${process.env.PATH ?? ""}` };
  let current: (DesktopSession & { display: string; busAddress: string }) | null = null;
  const session = () => {
    if (!current) throw new Error(`${who.username}'s desktop is not running`);
    return current;
  };
  const xdotool = (...args: string[]): string => execFileSync("xdotool", args, { env: { ...process.env, DISPLAY: session().display } }).toString();
  const focusWindow = (): void => {
    const id = xdotool("search", "--onlyvisible", "--name", "^Tovanix$").trim().split("\n")[0]!;
    xdotool("windowfocus", "--sync", id);
  };

  const host: TeamHost = {
    who,
    home,
    session,
    ready: async () => {
      await session().waitFor(`return document.querySelector('[data-testid="username"]')?.textContent === arguments[0];`, "the signed-in window", 60_000, who.username);
    },
    openChat: async (projectId) => {
      await session().execute(`location.hash = arguments[0];`, `chat/${projectId}`);
      await session().waitFor(`return Boolean(document.querySelector('textarea[aria-label="Message"]'));`, "the chat's message field", 20_000);
    },
    send: async (text) => {
      const s = session();
      await s.waitFor(
        `${kHelpers} const f = document.querySelector('textarea[aria-label="Message"]'); if (!f || f.disabled) return false; setValue(f, arguments[0]); f.focus(); return true;`,
        "an enabled message field",
        30_000,
        text,
      );
      await s.waitFor(`const b = document.querySelector('button[aria-label="Send message"]'); return Boolean(b && !b.disabled);`, "the Send button", 10_000);
      await press(s, kKey.Enter);
      await s.waitFor(`return document.querySelector('textarea[aria-label="Message"]')?.value === "";`, "the message sent", 10_000);
    },
    bubbleStatus: (text) => session().execute<string | null>(`${kFindBubble} return rows.length ? rows[rows.length - 1].dataset.status ?? "" : null;`, text),
    waitForBubble: async (text, status = "done", timeoutMs = 30_000) => {
      await session().waitFor(`${kFindBubble} return rows.some((r) => r.dataset.status === arguments[1]);`, `a ${status} bubble with "${text}"`, timeoutMs, text, status);
    },
    answerApproval: async (agentName, text, button, timeoutMs = 30_000) => {
      await session().waitFor(
        `const card = [...document.querySelectorAll('[aria-label="Approval for @' + arguments[0] + '"]')].find((c) => c.textContent.includes(arguments[1]));
         const b = card && [...card.querySelectorAll("button")].find((x) => x.textContent.trim() === arguments[2]);
         if (b) b.click();
         return Boolean(b);`,
        `the approval for @${agentName} of "${text}"`,
        timeoutMs,
        agentName,
        text,
        button,
      );
    },
    hide: async () => {
      focusWindow();
      xdotool("key", "--clearmodifiers", "ctrl+h");
      await session().waitFor(`return document.visibilityState === "hidden";`, "the hidden window", 10_000);
    },
    quit: async () => {
      const s = session();
      try {
        focusWindow();
        xdotool("key", "--clearmodifiers", "ctrl+q");
        // The window is gone once the driver can no longer reach it.
        const until = Date.now() + 20_000;
        while (Date.now() < until && (await s.execute("return 1;").then(() => true, () => false))) await new Promise((r) => setTimeout(r, 200));
      } finally {
        current = null;
        await s.close();
      }
    },
    start: async () => {
      if (current) throw new Error(`${who.username}'s desktop is already running`);
      current = await launchDesktop(binary, home, env, options.logFile);
    },
    kill: async () => {
      const s = session();
      const [program] = desktopProcessTree(s.display);
      process.kill(program!, "SIGKILL");
      current = null;
      // The driver answers for a program that is gone, but give it a bound.
      await Promise.race([s.close(), new Promise((r) => setTimeout(r, 10_000))]);
    },
    pause: () => {
      for (const pid of desktopProcessTree(session().display)) process.kill(pid, "SIGSTOP");
    },
    resume: () => {
      for (const pid of desktopProcessTree(session().display)) process.kill(pid, "SIGCONT");
    },
    close: async () => {
      const s = current;
      current = null;
      await s?.close();
    },
  };
  await host.start();
  return host;
}

// How far back the devserver's channels replay on attaching (null: the two minutes
// of the real service), so that a test's host can be away longer than that quickly.
export async function setRewindCap(ms: number | null): Promise<void> {
  const res = await call(null, "POST", "/__devserver/realtime", { rewindMs: ms });
  if (res.status !== 200) throw new Error(`setting the rewind cap failed: ${res.status}`);
}

// A custom agent that writes a line every half second for a minute. It goes
// on when nobody reads it any more (SIGPIPE ignored), as a tool busy with
// files would: only its host's end may stop it.
export function slowAgentCommand(dir: string): { command: string; script: string } {
  const script = join(dir, "slow-agent");
  writeFileSync(script, "#!/bin/bash\ntrap '' PIPE\nfor i in $(seq 1 120); do echo \"slow line $i\" 2>/dev/null; sleep 0.5; done\n", { mode: 0o755 });
  return { command: `'${script}' {prompt}`, script };
}

export interface StoredMessage {
  id: string;
  type: string;
  text: string;
  senderName: string;
  senderType: string;
  parentMessageId: string | null;
  createdAt: string;
}

export async function storedMessages(who: Account, projectId: string): Promise<StoredMessage[]> {
  const res = await call(who.token, "GET", `/api/projects/${projectId}/messages?limit=200`);
  if (res.status !== 200) throw new Error(`reading the messages failed: ${res.status}`);
  return res.body.data as StoredMessage[];
}

// Each agent's stored answers, per message answered: every count must be 1.
export function answersPerMention(messages: StoredMessage[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const m of messages) {
    if (m.senderType !== "agent" || !m.parentMessageId) continue;
    const key = `${m.senderName} → ${m.parentMessageId}`;
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return counts;
}
