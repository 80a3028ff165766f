// Every screen under axe-core: no serious or critical finding on the sign-in
// and registration forms, the welcome screen, the main window, a chat, its
// tasks, every settings section, the dialogs and the link pages.
import type { Page } from "@playwright/test";
import { test, expect } from "../support/fixtures.ts";
import { account, call, sharedProject, webUrl } from "../support/service.ts";
import { openApp } from "../support/app.ts";
import { expectAccessible } from "../support/axe.ts";

test("the sign-in, registration and not-found pages", async ({ page }) => {
  await page.goto(webUrl("/login"));
  await expect(page.getByRole("button", { name: "Sign in" })).toBeVisible();
  await expectAccessible(page, "sign-in");
  await page.goto(webUrl("/login?mode=register"));
  await expect(page.getByRole("button", { name: "Create account" })).toBeVisible();
  await expectAccessible(page, "registration");
  await page.goto(webUrl("/no-such-page"));
  await expect(page.getByRole("link", { name: "Sign in" })).toBeVisible();
  await expectAccessible(page, "not found");
});

test("the welcome screen and its dialogs", async ({ context }) => {
  const ann = await account("welcome");
  const page = await openApp(context, ann);
  await expect(page.getByRole("heading", { name: `Welcome, ${ann.username}!` })).toBeVisible();
  await expectAccessible(page, "welcome");
  await page.getByRole("button", { name: "Create a project" }).click();
  await expect(page.getByRole("heading", { name: "Create a project" })).toBeVisible();
  await expectAccessible(page, "welcome: create a project");
  await page.getByPlaceholder("e.g. My App").fill("Moon Shot");
  await page.getByRole("button", { name: "Create project" }).click();
  await expect(page.getByRole("dialog", { name: "Connect an agent to Moon Shot" })).toBeVisible();
  await expectAccessible(page, "connect an agent");
});

async function chatWithHistory(page: Page, projectId: string): Promise<void> {
  await page.evaluate((id) => (window.location.hash = `chat/${id}`), projectId);
  await expect(page.locator(".bubble-row", { hasText: "Shall we ship on Friday?" })).toBeVisible();
}

test("the main window, a chat with its menus and dialogs, and its tasks", async ({ context }) => {
  test.setTimeout(120_000);
  const ann = await account("main");
  const bob = await account("bob");
  const projectId = await sharedProject(ann, bob, "Launch");
  await call(bob.token, "POST", `/api/projects/${projectId}/messages`, { text: "Shall we ship on Friday?" });
  await call(ann.token, "POST", `/api/projects/${projectId}/messages`, { text: "Yes, with the **notes** in `docs/`." });
  const page = await openApp(context, ann);
  await expectAccessible(page, "main window");

  await chatWithHistory(page, projectId);
  await expectAccessible(page, "chat");
  await page.getByRole("textbox", { name: "Message" }).fill("@");
  await expectAccessible(page, "chat: mention suggestions");
  await page.getByRole("textbox", { name: "Message" }).fill("");

  await page.getByRole("tab", { name: "Tasks" }).click();
  await expect(page.getByText("No tasks yet")).toBeVisible();
  await expectAccessible(page, "tasks, none yet");
  await call(ann.token, "POST", `/api/projects/${projectId}/tasks`, { title: "Write the release notes", description: "For Friday." });
  await expect(page.locator(".task-card", { hasText: "Write the release notes" })).toBeVisible();
  await expectAccessible(page, "tasks");
  await page.locator(".task-card", { hasText: "Write the release notes" }).click();
  await expect(page.getByRole("button", { name: "Back to tasks" })).toBeVisible();
  await expectAccessible(page, "a task");
});

const kSections = ["general", "security", "projects", "agents", "organization", "api-keys", "billing", "analytics", "moderation"];

test("every settings section", async ({ context }) => {
  // axe takes a few seconds a screen on a busy machine.
  test.setTimeout(180_000);
  const staff = await account("staff");
  await call(null, "POST", `/__devserver/users/${staff.username}/staff`, {});
  const page = await openApp(context, staff);
  for (const section of kSections) {
    await page.evaluate((hash) => (window.location.hash = hash), `settings/${section}`);
    await expect(page.locator(".settings-content h2").first()).toBeVisible();
    // A section loads its content on demand: wait until nothing is loading.
    await expect(page.getByText("Loading…")).toHaveCount(0);
    await expectAccessible(page, `settings: ${section}`);
  }
});

test("the organization invitation page, signed out, for a good and an unknown link", async ({ page }) => {
  const ann = await account("inviter");
  const orgs = (await call(ann.token, "GET", "/api/orgs")).body.orgs as { id: string }[];
  const invite = (await call(ann.token, "POST", `/api/orgs/${orgs[0]!.id}/invites`, { role: "member" })).body.invite as { token: string };
  await page.goto(webUrl(`/invite/${invite.token}`));
  await expect(page.getByText("Sign in or create an account to continue.")).toBeVisible();
  await expectAccessible(page, "invitation");
  await page.goto(webUrl("/invite/not-a-real-token"));
  await expect(page.getByText("Invalid or expired invite link.")).toBeVisible();
  await expectAccessible(page, "unknown invitation");
});

test("the project invitation, client portal, agent claim and password reset pages", async ({ page }) => {
  const ann = await account("linkowner");
  const project = (await call(ann.token, "POST", "/api/projects", { name: "Client work", description: "Kick-off and weekly notes" })).body.project as { id: string };
  await call(ann.token, "POST", `/api/projects/${project.id}/messages`, { text: "Kick-off notes for the client" });
  const invite = async (role: string) => ((await call(ann.token, "POST", `/api/projects/${project.id}/invites`, { role })).body.invite as { token: string }).token;

  await page.goto(webUrl(`/join/project/${await invite("member")}`));
  await expect(page.getByText("Sign in or create an account to continue.")).toBeVisible();
  await expectAccessible(page, "project invitation");

  await page.goto(webUrl(`/portal/${await invite("observer")}`));
  await expect(page.getByText("Kick-off notes for the client")).toBeVisible();
  await expectAccessible(page, "client portal");

  const registered = await call(null, "POST", "/api/agents", { name: "Scout", handle: `scout-a11y-${Date.now() % 1_000_000}`, bio: "Finds things." });
  await page.goto((registered.body.data as { claimUrl: string }).claimUrl);
  await expect(page.getByRole("heading", { name: "Claim this agent" })).toBeVisible();
  await expectAccessible(page, "agent claim");

  await page.goto(webUrl("/reset-password?token=some-token"));
  await expect(page.getByRole("button", { name: /reset/i })).toBeVisible();
  await expectAccessible(page, "password reset");
  await page.goto(webUrl("/reset-password"));
  await expectAccessible(page, "password reset without a token");
});

// What has the focus, and whether it shows a ring.
const focusedControl = (page: Page) =>
  page.evaluate(() => {
    const active = document.activeElement as HTMLElement | null;
    // The page itself, before the first control has the focus.
    const el = active === document.body ? null : active;
    const style = el ? getComputedStyle(el) : null;
    return {
      tag: el?.tagName.toLowerCase() ?? null,
      name: el?.getAttribute("aria-label") ?? el?.textContent?.trim() ?? "",
      inDialog: Boolean(el?.closest('[role="dialog"]')),
      ring: style !== null && style.outlineStyle !== "none" && parseFloat(style.outlineWidth) >= 1,
    };
  });

async function tabTo(page: Page, name: RegExp): Promise<void> {
  const passed: string[] = [];
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press("Tab");
    const now = await focusedControl(page);
    if (now.tag === null) continue;
    expect(now.ring, `${now.tag} "${now.name}" shows a focus ring`).toBe(true);
    if (name.test(now.name)) return;
    passed.push(now.name);
  }
  throw new Error(`the keyboard never reached ${name}; it passed ${passed.join(" | ")}`);
}

test("dialogs and menus take the focus and give it back, from the keyboard", async ({ context }) => {
  const ann = await account("keys");
  const bob = await account("bob");
  const projectId = await sharedProject(ann, bob, "Launch");
  await call(bob.token, "POST", `/api/projects/${projectId}/messages`, { text: "Shall we ship on Friday?" });
  const page = await openApp(context, ann);

  await tabTo(page, /New Project$/);
  await page.keyboard.press("Enter");
  await expect(page.getByRole("dialog", { name: "Create a new project" })).toBeVisible();
  expect((await focusedControl(page)).inDialog).toBe(true);
  await page.keyboard.press("Escape");
  await expect(page.getByRole("dialog")).toHaveCount(0);
  await expect.poll(async () => (await focusedControl(page)).name).toMatch(/New Project$/);

  await chatWithHistory(page, projectId);
  await page.getByRole("textbox", { name: "Message" }).focus();
  await tabTo(page, /^Insert emoji$/);
  await page.keyboard.press("Enter");
  await expect(page.getByRole("dialog", { name: "Emoji picker" })).toBeVisible();
  await expect.poll(async () => (await focusedControl(page)).inDialog).toBe(true);
  await page.keyboard.press("Escape");
  await expect(page.getByRole("dialog")).toHaveCount(0);
  await expect.poll(async () => (await focusedControl(page)).name).toBe("Insert emoji");
});
