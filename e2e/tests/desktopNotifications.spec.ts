// Desktop notifications of the real desktop program, against a stand-in
// notification service on its private session bus: a run waiting for approval
// while the window is hidden gives exactly one notification with the texts the
// approval shows; activating it brings the window up on that chat; turned off
// in General, there is none. Needs the test build of the program
// (TOVANIX_DESKTOP_BIN) and the stand-in (TOVANIX_NOTIFICATION_SERVICE, built
// with the host's tests).
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { test, expect, loopbackOnly, storeSignIn } from "../support/fixtures.ts";
import { account, sharedProject, webUrl } from "../support/service.ts";
import { desktopBinary, launchDesktop, tempDir } from "../support/desktop.ts";
import { writeDesktopSettings } from "../support/desktopSettings.ts";
import { notificationService, startStandIn } from "../support/notifications.ts";

const binary = desktopBinary();
const service = notificationService();

test.skip(!binary || !existsSync(service), "the desktop test build (TOVANIX_DESKTOP_BIN) or the notification stand-in is missing");
test.setTimeout(180_000);

test("desktop: an approval while the window is hidden notifies once; activating it opens the chat; turned off, nothing", async ({ browser }) => {
  const ann = await account("notified");
  const bob = await account("asker");
  const projectId = await sharedProject(ann, bob, "Desk");
  const home = tempDir("tovanix-desktop-notify-");
  mkdirSync(join(home, "work"), { recursive: true });
  writeDesktopSettings(home, {
    signedIn: ann,
    machineName: "e2e-notify",
    agents: [{ projectId, projectName: "Desk", projectDir: join(home, "work"), agentName: "Helper", agentProvider: "claude", accountId: ann.userId }],
  });

  const desktop = await launchDesktop(binary!, home, { PATH: `${resolve(import.meta.dirname, "../../tests/fixtures/bin")}:${process.env.PATH ?? ""}` });
  const standIn = startStandIn(service, desktop.busAddress);
  const bobContext = await browser.newContext();
  const env = { ...process.env, DISPLAY: desktop.display };
  const hide = async () => {
    const id = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Tovanix$"], { env }).toString().trim().split("\n")[0]!;
    execFileSync("xdotool", ["windowfocus", "--sync", id], { env });
    execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+h"], { env });
    await desktop.waitFor(`return document.visibilityState === "hidden";`, "the hidden window", 10_000);
  };
  try {
    await standIn.ready;
    await desktop.waitFor(`return document.querySelector('[data-testid="username"]')?.textContent === arguments[0];`, "the signed-in window", 30_000, ann.username);
    await desktop.execute(`location.hash = arguments[0];`, "settings/general");

    await loopbackOnly(bobContext);
    const page = await bobContext.newPage();
    await page.goto(webUrl("/login"));
    await storeSignIn(page, bob);
    await page.goto(webUrl(`/app#chat/${projectId}`));
    await expect(page.locator(".chat-header .chat-status")).toContainText("1 agent", { timeout: 30_000 });

    await hide();
    const field = page.getByRole("textbox", { name: "Message" });
    await field.fill("@Helper deploy the site");
    await field.press("Enter");
    await expect.poll(() => standIn.shown.length, { timeout: 30_000 }).toBe(1);
    // Still one a while later: one approval, one notification.
    await page.waitForTimeout(1500);
    expect(standIn.shown).toHaveLength(1);
    expect(standIn.shown[0]).toMatchObject({
      app: "Tovanix",
      summary: expect.stringMatching(/ wants to run @Helper on this machine\.$/),
      body: "In Desk: “@Helper deploy the site”",
      desktopEntry: "com.tovanix.hub",
    });
    expect(standIn.shown[0]!.actions).toContain("default");

    standIn.invoke(standIn.shown[0]!.id);
    await desktop.waitFor(`return document.visibilityState === "visible" && location.hash === arguments[0];`, "the window on the chat", 15_000, `#chat/${projectId}`);
    // The notification says what the approval in the chat says.
    const cardTitle = await desktop.waitFor<string>(`return document.querySelector('[aria-label="Approval for @Helper"] .approval-title')?.textContent;`, "the approval in the chat", 15_000);
    expect(cardTitle.trim()).toBe(standIn.shown[0]!.summary);

    // Turned off in General: the next approval gives none.
    await desktop.execute(`location.hash = arguments[0];`, "settings/general");
    await desktop.waitFor(
      `const box = [...document.querySelectorAll("label")].find((l) => l.textContent.includes("Show desktop notifications"))?.querySelector("input");
       if (box && box.checked) box.click();
       return Boolean(box && !box.checked);`,
      "notifications turned off",
      15_000,
    );
    await hide();
    await field.fill("@Helper and again");
    await field.press("Enter");
    await expect(page.locator(".bubble-row", { hasText: "@Helper and again" })).toBeVisible();
    await page.waitForTimeout(3000);
    expect(standIn.shown).toHaveLength(1);
  } finally {
    standIn.stop();
    await bobContext.close();
    await desktop.close();
  }
});
