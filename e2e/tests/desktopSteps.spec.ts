// Watching an agent work: the real desktop program hosts a fake Claude whose
// turn makes four tool calls of 1.5 s each, and Bob, another member in
// Chromium, sees each step while it runs, in order, then one folded line under
// the finished reply. A reload shows the stored reply, without steps. Needs
// the test build of the program (TOVANIX_DESKTOP_BIN).
import { test, expect, loopbackOnly, storeSignIn } from "../support/fixtures.ts";
import { account, call, sharedProject, webUrl } from "../support/service.ts";
import { bubble } from "../support/app.ts";
import { desktopBinary, launchDesktop, tempDir, type DesktopSession } from "../support/desktop.ts";
import { kFakeTools, writeTeamHostSettings } from "../support/team.ts";
const binary = desktopBinary();

test.skip(!binary, "the desktop test build (TOVANIX_DESKTOP_BIN) or WebKitWebDriver is missing");
test.setTimeout(180_000);

// What the fake tool's turn does (tests/fixtures/bin, scenario "steps"), as labels.
const kSteps = ["Reading src/main.cpp", "Searching for 'retry'", "Running GITHUB_TOKEN=*** npm test", "Editing README.md"];
const kReply = "Looking into it. The tests failed on a typo in README.md; it is fixed now.";

const escaped = (text: string): string => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

interface StepsWindow {
  running: string[];
  timed: boolean;
}

test("desktop: another member watches each step of a hosted agent's turn live, then the steps fold into one line", async ({ browser }) => {
  const ann = await account("ann");
  const bob = await account("bob");
  const projectId = await sharedProject(ann, bob, "Steps");
  const home = tempDir("tovanix-steps-");
  writeTeamHostSettings(home, ann, [{ projectId, projectName: "Steps", name: "Helper", provider: "claude" }], { trusted: { [projectId]: [bob.userId] }, machineName: "e2e-steps" });

  let desktop: DesktopSession | null = null;
  const bobContext = await browser.newContext();
  try {
    desktop = await launchDesktop(binary!, home, { PATH: `${kFakeTools}:${process.env.PATH ?? ""}`, FAKE_SCENARIO: "steps", FAKE_STEP_SECONDS: "1.5" });
    await desktop.waitFor(`return document.querySelector('[data-testid="username"]')?.textContent === arguments[0];`, "the signed-in window", 30_000, ann.username);
    await desktop.execute(`location.hash = arguments[0];`, `chat/${projectId}`);

    await loopbackOnly(bobContext);
    const page = await bobContext.newPage();
    await page.goto(webUrl("/login"));
    await storeSignIn(page, bob);
    await page.goto(webUrl(`/app#chat/${projectId}`));
    await expect(page.locator(".chat-header .chat-status")).toContainText("1 agent", { timeout: 30_000 });

    // Every label Bob's page shows as the running step, in the order shown, and
    // whether it showed how long the step had run.
    await page.evaluate(() => {
      const w = window as unknown as StepsWindow;
      w.running = [];
      w.timed = false;
      new MutationObserver(() => {
        const current = document.querySelector(".agent-steps-current");
        const label = current?.querySelector(".agent-step-label")?.textContent;
        if (label && w.running.at(-1) !== label) w.running.push(label);
        if (/^\d+ s$/.test(current?.querySelector(".agent-step-time")?.textContent ?? "")) w.timed = true;
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });

    const field = page.getByRole("textbox", { name: "Message" });
    await field.fill("@Helper fix the tests");
    await field.press("Enter");
    // While the reply is written, the steps done trail under it.
    await expect(page.locator(".agent-steps-trail li").first()).toContainText(kSteps[0]!, { timeout: 30_000 });
    const reply = bubble(page, kReply);
    await expect(reply).toHaveAttribute("data-status", "done", { timeout: 60_000 });

    const seen = await page.evaluate(() => {
      const { running, timed } = window as unknown as StepsWindow;
      return { running, timed };
    });
    expect(seen.running).toEqual(kSteps);
    expect(seen.timed).toBe(true);

    const summary = page.locator(".agent-steps-summary");
    await expect(summary).toHaveText(/^4 steps · \d+ s$/);
    await summary.click();
    // Each with its mark (the tests failed) and how long it took.
    await expect(page.locator(".agent-steps-list li")).toHaveText(kSteps.map((label, i) => new RegExp(`^${i === 2 ? "✗" : "✓"}${escaped(label)}\\d+ s$`)));
    // The hosting window folds them the same way.
    await desktop.waitFor(`return document.querySelector(".agent-steps-summary")?.textContent.startsWith("4 steps");`, "the folded steps", 20_000);

    // The stored reply is the text alone.
    const stored = await call(bob.token, "GET", `/api/projects/${projectId}/messages?limit=10`);
    const texts = (stored.body.data as { text: string }[]).map((m) => m.text);
    expect(texts).toContain(kReply);
    for (const label of kSteps) expect(texts.join("\n")).not.toContain(label);

    await page.reload();
    await expect(bubble(page, kReply)).toHaveAttribute("data-status", "done", { timeout: 30_000 });
    await expect(page.locator(".agent-steps-row")).toHaveCount(0);
  } finally {
    await bobContext.close();
    await desktop?.close();
  }
});
