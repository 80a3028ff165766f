// The real desktop program under Xvfb, driven through WebKitWebDriver: it hosts
// local agents (the fake claude on PATH, and a slow custom agent), and a second
// member in Chromium asks them. Needs the test build of the program, whose
// content security policy admits loopback services (TOVANIX_DESKTOP_BIN).
import { chmodSync, mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { test, expect, loopbackOnly, storeSignIn } from "../support/fixtures.ts";
import { account, call, sharedProject, webUrl } from "../support/service.ts";
import { bubble } from "../support/app.ts";
import { desktopBinary, launchDesktop, tempDir, type DesktopSession } from "../support/desktop.ts";
import { writeDesktopSettings } from "../support/desktopSettings.ts";

const kFakeTools = resolve(import.meta.dirname, "../../tests/fixtures/bin");
const binary = desktopBinary();

test.skip(!binary, "the desktop test build (TOVANIX_DESKTOP_BIN) or WebKitWebDriver is missing");
test.setTimeout(180_000);

// A custom agent that writes a line every 100 ms for 30 s.
function slowAgent(dir: string): string {
  const script = join(dir, "slow-agent");
  writeFileSync(script, '#!/bin/bash\nfor i in $(seq 1 300); do echo "step $i"; sleep 0.1; done\n');
  chmodSync(script, 0o755);
  return `'${script}' {prompt}`;
}

// Script bodies run in the desktop window: the bubble whose text holds arguments[0].
const kFindBubble = 'const row = [...document.querySelectorAll(".bubble-row")].find((r) => r.textContent.includes(arguments[0]));';
const bubbleIs = (condition: string) => `${kFindBubble} return Boolean(row && (${condition}));`;

test("desktop: local agents answer a member in Chromium, stream the reply, store it, and stop on request", async ({ browser }) => {
  const ann = await account("ann");
  const bob = await account("bob");
  const projectId = await sharedProject(ann, bob, "Desk");
  const home = tempDir("tovanix-desktop-");
  const work = join(home, "work");
  mkdirSync(work, { recursive: true });
  const agent = (agentName: string, agentProvider: string, customCommand?: string) => ({ projectId, projectName: "Desk", projectDir: work, agentName, agentProvider, customCommand });
  writeDesktopSettings(home, {
    signedIn: ann,
    machineName: "e2e-desk",
    agents: [agent("Helper", "claude"), agent("Slowpoke", "custom", slowAgent(home))],
    // Bob's messages may run this machine's agents without asking.
    trusted: { [projectId]: [bob.userId] },
  });

  let desktop: DesktopSession | null = null;
  const bobContext = await browser.newContext();
  try {
    desktop = await launchDesktop(binary!, home, { PATH: `${kFakeTools}:${process.env.PATH ?? ""}` });
    await desktop.waitFor(`return document.querySelector('[data-testid="username"]')?.textContent === arguments[0];`, "the signed-in window", 30_000, ann.username);
    await desktop.execute(`location.hash = arguments[0];`, `chat/${projectId}`);
    await desktop.waitFor(`return Boolean(document.querySelector(".chat-header"));`, "the project's chat", 10_000);

    await loopbackOnly(bobContext);
    const page = await bobContext.newPage();
    await page.goto(webUrl("/login"));
    await storeSignIn(page, bob);
    await page.goto(webUrl(`/app#chat/${projectId}`));
    // The desktop announces both agents on the project channel.
    await expect(page.locator(".chat-header .chat-status")).toContainText("2 agents", { timeout: 30_000 });

    const field = page.getByRole("textbox", { name: "Message" });
    await field.fill("@Helper hello");
    await field.press("Enter");
    const reply = bubble(page, "Hello, world.");
    await expect(reply).toHaveAttribute("data-status", "done", { timeout: 30_000 });
    await expect(reply).toContainText("Helper");
    const stored = await call(bob.token, "GET", `/api/projects/${projectId}/messages?limit=10`);
    expect(JSON.stringify(stored.body)).toContain("Hello, world.");
    await desktop.waitFor(bubbleIs('row.dataset.status === "done"'), "the stored reply", 20_000, "Hello, world.");

    // A slow reply streams in on both sides; Stop on the desktop ends it.
    await field.fill("@Slowpoke count");
    // The fake agent answers within the composer's cooldown after a send.
    await expect(page.getByRole("button", { name: "Send message" })).toBeEnabled();
    await field.press("Enter");
    const slow = bubble(page, "step 3");
    await expect(slow).toHaveAttribute("data-status", "streaming", { timeout: 30_000 });
    await desktop.waitFor(bubbleIs('row.querySelector(".bubble-stop")'), "the Stop button", 20_000, "step 3");
    const stoppedAt = Date.now();
    await desktop.execute(`${kFindBubble} row.querySelector(".bubble-stop").click();`, "step 3");
    await desktop.waitFor(bubbleIs('row.dataset.status === "done" && row.textContent.includes("Stopped by the user.")'), "the stopped reply", 10_000, "step 3");
    console.log(`desktop: Stop ended the slow reply in ${Date.now() - stoppedAt} ms`);
    await expect(bubble(page, "Stopped by the user.")).toHaveAttribute("data-status", "done");
    const afterStop = await call(bob.token, "GET", `/api/projects/${projectId}/messages?limit=10`);
    expect(JSON.stringify(afterStop.body)).toContain("_Stopped by the user._");
  } finally {
    await bobContext.close();
    await desktop?.close();
  }
});
