// Two accounts, one after the other, on the same desktop program (under Xvfb,
// driven through WebKitWebDriver): the local agent of the first stays its own.
// While the second is signed in, it neither answers nor is announced, even for
// a mention in a project both share; it is back when its owner signs in again.
import { mkdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { test, expect, loopbackOnly, storeSignIn } from "../support/fixtures.ts";
import { account, call, sharedProject, webUrl, type Account } from "../support/service.ts";
import { click, desktopBinary, fill, kShowsText, launchDesktop, tempDir, type DesktopSession } from "../support/desktop.ts";
import { writeDesktopSettings } from "../support/desktopSettings.ts";

const kFakeTools = resolve(import.meta.dirname, "../../tests/fixtures/bin");
const binary = desktopBinary();

test.skip(!binary, "the desktop test build (TOVANIX_DESKTOP_BIN) or WebKitWebDriver is missing");
test.setTimeout(180_000);

const kSignedInAs = `return document.querySelector('[data-testid="username"]')?.textContent === arguments[0];`;
const kShowsBubble = 'return [...document.querySelectorAll(".bubble-row")].some((r) => r.textContent.includes(arguments[0]));';

async function signOut(desktop: DesktopSession): Promise<void> {
  await desktop.execute(`location.hash = "settings/general";`);
  await click(desktop, "Sign out");
  await desktop.waitFor(kShowsText, "the sign-in screen", 30_000, "Username & Password");
}

async function signIn(desktop: DesktopSession, who: Account, projectId: string): Promise<void> {
  await click(desktop, "Sign In");
  await fill(desktop, "your-username", who.username);
  await fill(desktop, "••••••••", who.password);
  await click(desktop, "Sign in");
  await desktop.waitFor(kSignedInAs, `${who.username} signed in`, 30_000, who.username);
  await desktop.execute(`location.hash = arguments[0];`, `chat/${projectId}`);
}

// Who answered the message with this text, as the service stored it.
async function replier(who: Account, projectId: string, text: string): Promise<string | undefined> {
  const messages = (await call(who.token, "GET", `/api/projects/${projectId}/messages?limit=20`)).body.data as { id: string; text: string; senderName: string; parentMessageId: string | null }[];
  const asked = messages.find((m) => m.text === text);
  return messages.find((m) => asked && m.parentMessageId === asked.id)?.senderName;
}

type StoredAgent = { agentName: string; accountId?: string };
const storedAgents = (file: string): StoredAgent[] => (JSON.parse(readFileSync(file, "utf8")) as { local_projects?: StoredAgent[] }).local_projects ?? [];

test("desktop: another account signed in on the same machine does not get the first account's agent", async ({ browser }) => {
  const ann = await account("ann");
  const bob = await account("bob");
  const projectId = await sharedProject(ann, bob, "Both");
  const home = tempDir("tovanix-accounts-");
  const work = join(home, "work");
  mkdirSync(work, { recursive: true });
  // Ann's machine, as an earlier version left it: her agent stored without an account.
  const settingsFile = writeDesktopSettings(home, {
    signedIn: ann,
    machineName: "shared-desk",
    agents: [{ projectId, projectName: "Both", projectDir: work, agentName: "Helper", agentProvider: "claude" }],
    trusted: { [projectId]: [bob.userId] },
  });

  let desktop: DesktopSession | null = null;
  const bobContext = await browser.newContext();
  try {
    desktop = await launchDesktop(binary!, home, { PATH: `${kFakeTools}:${process.env.PATH ?? ""}` });
    await desktop.waitFor(kSignedInAs, "Ann signed in", 30_000, ann.username);
    await expect.poll(() => storedAgents(settingsFile)).toEqual([expect.objectContaining({ agentName: "Helper", accountId: ann.userId })]);

    await signOut(desktop);
    await signIn(desktop, bob, projectId);

    // Bob, in Chromium too, mentions Ann's agent: his own message, which his own
    // agents would answer without asking.
    await loopbackOnly(bobContext);
    const page = await bobContext.newPage();
    await page.goto(webUrl("/login"));
    await storeSignIn(page, bob);
    await page.goto(webUrl(`/app#chat/${projectId}`));
    const status = page.locator(".chat-header .chat-status");
    await expect(status).toHaveText("1 member online", { timeout: 30_000 });
    const field = page.getByRole("textbox", { name: "Message" });
    await field.fill("@Helper are you there?");
    await field.press("Enter");
    await desktop.waitFor(kShowsBubble, "Bob's mention on the desktop", 20_000, "@Helper are you there?");
    // Time enough for a reply, which the fake tool gives within a second: none comes,
    // not even an error written as the agent.
    await page.waitForTimeout(4000);
    await expect(page.locator(".bubble-row")).toHaveCount(1);
    const stored = await call(bob.token, "GET", `/api/projects/${projectId}/messages?limit=10`);
    expect((stored.body.data as { senderType: string }[]).map((m) => m.senderType)).toEqual(["user"]);
    await expect(status).toHaveText("1 member online");
    expect(storedAgents(settingsFile)).toEqual([expect.objectContaining({ agentName: "Helper", accountId: ann.userId })]);

    // Back to Ann: her agent is announced, answers the mention it missed (still in the
    // channel's two-minute rewind), and answers a new one.
    await signOut(desktop);
    await signIn(desktop, ann, projectId);
    await expect(status).toHaveText("2 members online · 1 agent", { timeout: 30_000 });
    await expect.poll(() => replier(bob, projectId, "@Helper are you there?"), { timeout: 30_000 }).toBe("Helper");
    await expect(field).toBeEnabled();
    await field.fill("@Helper now?");
    await field.press("Enter");
    await expect.poll(() => replier(bob, projectId, "@Helper now?"), { timeout: 30_000 }).toBe("Helper");
  } finally {
    await bobContext.close();
    await desktop?.close();
  }
});
