// A newcomer on the real desktop program under Xvfb, driven through
// WebKitWebDriver: registers, creates a project with a first local agent (the
// demo script as a custom command), gets its streamed reply (watched from
// Chromium too), edits and removes the agent, and saves a fallback provider
// key, which lands in the credential store and not in the settings file.
import { mkdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { test, expect, loopbackOnly, storeSignIn } from "../support/fixtures.ts";
import { call, uniqueName, webUrl } from "../support/service.ts";
import { bubble } from "../support/app.ts";
import { click, desktopBinary, fill, kHelpers, kShowsText, launchDesktop, tempDir, type DesktopSession } from "../support/desktop.ts";
import { writeDesktopSettings } from "../support/desktopSettings.ts";

const kDemoAgent = resolve(import.meta.dirname, "../../scripts/demo-agent");
const binary = desktopBinary();

test.skip(!binary, "the desktop test build (TOVANIX_DESKTOP_BIN) or WebKitWebDriver is missing");
test.setTimeout(180_000);

async function agents(token: string): Promise<{ name: string; instructions: string | null; assignments: unknown[] }[]> {
  return (await call(token, "GET", "/api/me/agents")).body.data as { name: string; instructions: string | null; assignments: unknown[] }[];
}

async function eventually<T>(read: () => Promise<T>, ok: (value: T) => boolean, what: string): Promise<T> {
  const until = Date.now() + 20_000;
  for (;;) {
    const value = await read();
    if (ok(value)) return value;
    if (Date.now() > until) throw new Error(`the service never showed ${what}: ${JSON.stringify(value)}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

test("desktop: a newcomer registers, creates a project with a first agent, gets its streamed reply, edits and removes it", async ({ browser }) => {
  const username = uniqueName("newbie");
  const password = "a long password";
  const home = tempDir("tovanix-onboarding-");
  const work = join(home, "work");
  mkdirSync(work, { recursive: true });
  const settingsFile = writeDesktopSettings(home, { signedIn: null, machineName: "" });

  let desktop: DesktopSession | null = null;
  const watcher = await browser.newContext();
  try {
    desktop = await launchDesktop(binary!, home);

    // Registration: the desktop opens on it.
    await fill(desktop, "Choose a username", username);
    await fill(desktop, "Choose a password", password);
    await fill(desktop, "Re-enter your password", password);
    await desktop.execute(`document.querySelector('input[type="checkbox"]').click();`);
    await click(desktop, "Create account");
    await desktop.waitFor(kShowsText, "the welcome screen", 30_000, `Welcome, ${username}!`);

    // A project with its first agent: the demo script as a custom command.
    await click(desktop, "Create a project");
    await fill(desktop, "e.g. My App", "Desk Demo");
    await fill(desktop, "e.g. Coder (no spaces)", "Agent");
    await desktop.execute(`${kHelpers} setValue([...document.querySelectorAll("select")].find((s) => [...s.options].some((o) => o.value === "custom")), "custom");`);
    await fill(desktop, "e.g. C:\\Users\\you\\Code\\my-project", work);
    await fill(desktop, "e.g. my-agent --prompt {prompt}", `'${kDemoAgent}' {prompt}`);
    await click(desktop, "Create project & register agent");
    await desktop.waitFor(kShowsText, "the connect-an-agent dialog", 30_000, "Connect an agent to Desk Demo");
    await desktop.execute(`document.querySelector('[aria-label="Close"]').click();`);

    const token = (await call(null, "POST", "/api/auth/token", { username, password })).body as { token: string; userId: string; username: string };
    const projects = (await call(token.token, "GET", "/api/projects")).body.projects as { id: string; name: string }[];
    expect(projects.map((p) => p.name)).toEqual(["Desk Demo"]);
    const projectId = projects[0]!.id;
    await eventually(() => agents(token.token), (list) => list.some((a) => a.name === "Agent" && a.assignments.length === 1), "the registered agent");

    // A second client in Chromium asks; the reply streams in there and is stored as the agent's.
    await loopbackOnly(watcher);
    const page = await watcher.newPage();
    await page.goto(webUrl("/login"));
    await storeSignIn(page, token);
    await page.goto(webUrl(`/app#chat/${projectId}`));
    await expect(page.locator(".chat-header .chat-status")).toContainText("1 agent", { timeout: 30_000 });
    const field = page.getByRole("textbox", { name: "Message" });
    await field.fill("@Agent hello");
    await field.press("Enter");
    const reply = bubble(page, "Hello from the demo agent");
    await expect(reply).toHaveAttribute("data-status", "streaming", { timeout: 30_000 });
    await expect(reply).toHaveAttribute("data-status", "done", { timeout: 30_000 });
    await expect(reply).toContainText("You wrote: @Agent hello");
    const stored = await call(token.token, "GET", `/api/projects/${projectId}/messages?limit=10`);
    const replyRecord = (stored.body.data as { text: string; senderType: string }[]).find((m) => m.text.includes("Hello from the demo agent"));
    expect(replyRecord?.senderType).toBe("agent");
    await desktop.waitFor(
      `const row = [...document.querySelectorAll(".bubble-row")].find((r) => r.textContent.includes(arguments[0])); return Boolean(row && row.dataset.status === "done");`,
      "the stored reply on the desktop",
      20_000,
      "Hello from the demo agent",
    );

    // Editing the instructions re-registers the agent; unlinking releases it.
    await desktop.execute(`location.hash = "settings/projects";`);
    await click(desktop, "Edit");
    await fill(desktop, "Agent instructions (supports markdown)...", "Answer in one line.");
    await click(desktop, "Save");
    await eventually(() => agents(token.token), (list) => list.some((a) => a.name === "Agent" && a.instructions === "Answer in one line."), "the new instructions");
    await click(desktop, "Unlink");
    await eventually(() => agents(token.token), (list) => !list.some((a) => a.name === "Agent"), "the released agent");
    const afterUnlink = JSON.parse(readFileSync(settingsFile, "utf8")) as { local_projects?: unknown[] };
    expect(afterUnlink.local_projects).toEqual([]);

    // A fallback key goes to the credential store; the settings file keeps none.
    await desktop.execute(`location.hash = "settings/general";`);
    await desktop.waitFor(`${kHelpers} return Boolean(byPlaceholder("sk-ant-…"));`, "the fallback key fields");
    await desktop.execute(`document.querySelector("details.fallback-keys").open = true;`);
    await fill(desktop, "sk-ant-…", "sk-ant-e2e-fallback-key");
    await fill(desktop, "e.g. dev-laptop, ubuntu-agent", "e2e-box");
    await click(desktop, "Save Settings");
    await desktop.waitFor(kShowsText, "the saved settings", 20_000, "Saved!");
    const file = readFileSync(settingsFile, "utf8");
    expect(file).not.toContain("sk-ant-e2e-fallback-key");
    expect((JSON.parse(file) as { app_settings: { machineName: string } }).app_settings.machineName).toBe("e2e-box");
    const fromHost = await desktop.execute<{ anthropicApiKey: string | null }>(`return window.__TOVANIX_IPC__.invoke("get_settings");`);
    expect(fromHost.anthropicApiKey).toBe("sk-ant-e2e-fallback-key");
  } finally {
    await watcher.close();
    await desktop?.close();
  }
});
