// A reply hosted on the desktop program, as another member sees it: Ann's
// desktop (under Xvfb) hosts "Demo Agent", the trial's demo agent, which
// prints its first line at once and the next ones 0.4 s apart; Bob mentions it
// from Chromium. Records when each step of the reply happens, on the one
// clock of this machine: Bob's Enter, the service's realtime stamps, the
// desktop page's turn marks, the host's log, and Bob's painted frames.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import type { Browser, BrowserContext, Page } from "@playwright/test";
import { loopbackOnly, storeSignIn } from "./fixtures.ts";
import { account, sharedProject, webUrl, type Account } from "./service.ts";
import { realtimeClient, type AblyMessage } from "./realtime.ts";
import { launchDesktop, tempDir, type DesktopSession } from "./desktop.ts";
import { writeDesktopSettings } from "./desktopSettings.ts";

const kDemoAgent = resolve(import.meta.dirname, "../../scripts/demo-agent");
export const kAgentName = "Demo Agent";
const kFirstLine = "Hello from the demo agent";
const kSecondLine = "You wrote:";

// Wall-clock milliseconds of each step of one reply; null when not seen.
export interface ReplyTimes {
  enter: number;
  mentionPublished: number | null; // the service's stamp of the stored mention
  turnStart: number | null; // the desktop page's pipeline takes the mention
  runRequested: number | null; // the page asks the host to run the agent
  agentStarted: number | null; // the host has started the agent's process
  firstChunk: number | null; // the page has the agent's first text
  firstPublished: number | null; // the page publishes it
  firstAtService: number | null; // the service's stamp of the first chunk
  firstPainted: number | null; // Bob's page shows the first line
  secondPainted: number | null; // ... and the second
}

export interface HostedReplyWorld {
  desktop: DesktopSession & { display: string };
  projectId: string;
  bob: Page;
  // Rewrites the desktop user's shell profile: the shell waiting for the next run is
  // stale, so that run loads the profile itself, as every run did before warm shells.
  touchProfile(): void;
  // Mentions the agent from Bob's page and waits for both lines to be painted there.
  mention(text: string): Promise<ReplyTimes>;
  // Hides the desktop window to the tray (the app's own Ctrl+H); answers the page's visibility.
  hideWindow(): Promise<string>;
  close(): Promise<void>;
}

interface BenchWindow {
  tovanixMarks?: { name: string; at: number }[];
  tovanixPainted?: Record<string, number>;
  tovanixEnter?: number;
}

// Host log lines carry UTC times to the microsecond.
function agentStartedAt(log: string, after: number): number | null {
  for (const line of log.split("\n")) {
    const m = /^(\S+Z) .*agent started/.exec(line);
    if (!m) continue;
    const at = Date.parse(m[1]!);
    if (at >= after) return at;
  }
  return null;
}

export interface HostedReplyOptions {
  // How long the desktop user's shell profile takes to load (a version manager's
  // start-up, say); none when not given.
  profileSeconds?: number;
  // Further entries of the desktop's store file (a chat cache, say), given the project.
  moreStore?: (projectId: string, ann: Account) => Record<string, unknown>;
  // Whether the desktop window opens the project's chat (it does unless told not to).
  openChat?: boolean;
}

export async function hostedReplyWorld(browser: Browser, binary: string, options: HostedReplyOptions = {}): Promise<HostedReplyWorld> {
  const { profileSeconds, moreStore, openChat = true } = options;
  const ann = await account("ann");
  const bobAccount = await account("bob");
  const projectId = await sharedProject(ann, bobAccount, "Hosted");
  const home = tempDir("tovanix-hosted-");
  const work = join(home, "work");
  const logFile = join(home, "desktop.log");
  mkdirSync(work, { recursive: true });
  const profile = join(home, ".bashrc");
  const touchProfile = (): void => {
    if (profileSeconds !== undefined) writeFileSync(profile, `# ${Date.now()}\nsleep ${profileSeconds}\n`);
  };
  touchProfile();
  writeDesktopSettings(home, {
    signedIn: ann,
    machineName: "e2e-hosted",
    agents: [{ projectId, projectName: "Hosted", projectDir: work, agentName: kAgentName, agentProvider: "custom", capability: "readonly", customCommand: `'${kDemoAgent}' {prompt}` }],
    trusted: { [projectId]: [bobAccount.userId] },
    more: moreStore?.(projectId, ann),
  });

  const desktop = await launchDesktop(binary, home, { SPDLOG_LEVEL: "debug" }, logFile);
  let bobContext: BrowserContext | null = null;
  const observer = observeChannel(bobAccount, projectId);
  try {
    await desktop.waitFor(`return document.querySelector('[data-testid="username"]')?.textContent === arguments[0];`, "the signed-in window", 30_000, ann.username);
    if (openChat) await desktop.execute(`location.hash = arguments[0];`, `chat/${projectId}`);
    // The turn's marks, as they are made (a turn clears them when it ends).
    await desktop.execute(`
      window.tovanixMarks = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) if (e.name.startsWith("tovanix:turn:")) window.tovanixMarks.push({ name: e.name, at: performance.timeOrigin + e.startTime });
      }).observe({ type: "mark" });`);

    bobContext = await browser.newContext();
    await loopbackOnly(bobContext);
    const bob = await bobContext.newPage();
    await bob.goto(webUrl("/login"));
    await storeSignIn(bob, bobAccount);
    await bob.goto(webUrl(`/app#chat/${projectId}`));
    await bob.locator(".chat-header .chat-status").filter({ hasText: "1 agent" }).waitFor({ timeout: 30_000 });
    await (await observer).ready;

    const mention = async (text: string): Promise<ReplyTimes> => {
      const tag = text.replace(/\W+/g, "-");
      // Each line's first frame on screen: the frame after the one that added it.
      // The reply is the bubble with the first line that was not there before.
      await bob.evaluate(
        ({ lines }) => {
          const w = window as unknown as BenchWindow;
          w.tovanixPainted = {};
          // Enter as the page received it, not as the test runner sent it.
          const onKey = (e: KeyboardEvent): void => {
            if (e.key !== "Enter") return;
            w.tovanixEnter = performance.timeOrigin + e.timeStamp;
            document.removeEventListener("keydown", onKey, true);
          };
          document.addEventListener("keydown", onKey, true);
          const rows = (): HTMLElement[] => Array.from(document.querySelectorAll<HTMLElement>(".bubble-row[data-message-id]"));
          const earlier = new Set(rows().filter((r) => r.textContent?.includes(lines[0]!)).map((r) => r.dataset.messageId));
          const seen = new Set<string>();
          const check = (): void => {
            for (const row of rows()) {
              const shown = row.textContent ?? "";
              if (!shown.includes(lines[0]!) || earlier.has(row.dataset.messageId)) continue;
              for (const line of lines) {
                if (seen.has(line) || !shown.includes(line)) continue;
                seen.add(line);
                requestAnimationFrame(() => requestAnimationFrame(() => (w.tovanixPainted![line] = performance.timeOrigin + performance.now())));
              }
            }
          };
          new MutationObserver(check).observe(document.body, { childList: true, subtree: true, characterData: true });
        },
        { lines: [kFirstLine, kSecondLine] },
      );
      const seen = (await observer).since(Date.now());
      const field = bob.getByRole("textbox", { name: "Message" });
      await field.fill(`@${kAgentName} ${tag}`);
      const pressed = Date.now();
      await field.press("Enter");
      await bob.waitForFunction((line) => (window as unknown as BenchWindow).tovanixPainted?.[line] !== undefined, kSecondLine, { timeout: 30_000 });
      const { painted, enter } = await bob.evaluate(() => {
        const w = window as unknown as BenchWindow;
        return { painted: w.tovanixPainted!, enter: w.tovanixEnter ?? null };
      });
      const marks = await desktop.execute<{ name: string; at: number }[]>("return window.tovanixMarks.splice(0);");
      const mark = (step: string): number | null => marks.find((m) => m.name.endsWith(`:${step}`))?.at ?? null;
      const channel = seen();
      return {
        enter: enter ?? pressed,
        mentionPublished: channel.find((m) => m.data.type === "message" && m.data.text?.includes(tag))?.timestamp ?? null,
        turnStart: mark("start"),
        runRequested: mark("run"),
        agentStarted: agentStartedAt(readFileSync(logFile, "utf8"), pressed),
        firstChunk: mark("first-chunk"),
        firstPublished: mark("first-publish"),
        firstAtService: channel.find((m) => m.data.type === "chunk" && m.data.text?.includes(kFirstLine))?.timestamp ?? null,
        firstPainted: painted[kFirstLine] ?? null,
        secondPainted: painted[kSecondLine] ?? null,
      };
    };

    const hideWindow = async (): Promise<string> => {
      const env = { ...process.env, DISPLAY: desktop.display };
      const id = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Tovanix$"], { env }).toString().trim().split("\n")[0]!;
      execFileSync("xdotool", ["windowfocus", "--sync", id], { env });
      execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+h"], { env });
      return desktop.waitFor<string>(`return document.visibilityState === "hidden" && document.visibilityState;`, "the hidden window", 10_000);
    };

    return {
      desktop,
      projectId,
      bob,
      touchProfile,
      mention,
      hideWindow,
      close: async () => {
        (await observer).close();
        await bobContext?.close();
        await desktop.close();
      },
    };
  } catch (e) {
    (await observer.catch(() => null))?.close();
    await bobContext?.close();
    await desktop.close();
    throw e;
  }
}

// Every message on the project channel, with the service's stamp, from a
// realtime client of Bob's in this process.
async function observeChannel(who: Account, projectId: string) {
  const client = realtimeClient(who);
  const channel = client.channels.get(`tovanix:project:${projectId}`);
  const messages: AblyMessage[] = [];
  const ready = channel.subscribe((m) => void messages.push(m)).then(() => undefined);
  return {
    ready,
    since: (at: number) => () => messages.filter((m) => m.timestamp >= at - 5),
    close: () => client.close(),
  };
}

