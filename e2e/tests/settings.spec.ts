import type { Page } from "@playwright/test";
import { test, expect } from "../support/fixtures.ts";
import { account, call, type Account } from "../support/service.ts";
import { openApp } from "../support/app.ts";

// Moves the open window to a settings address, as a link or the back button would.
async function goSettings(page: Page, section: string): Promise<void> {
  await page.evaluate((hash) => (window.location.hash = hash), `settings/${section}`);
}

const sectionHeading = (page: Page, label: string) => page.locator(".settings-content h2", { hasText: label });

async function openSettings(context: Parameters<typeof openApp>[0], who: Account, section: string): Promise<Page> {
  const page = await openApp(context, who);
  await goSettings(page, section);
  return page;
}

test("settings pane: an unknown section opens General, sections switch the address, Escape closes", async ({ context }) => {
  const ann = await account("ann");
  const page = await openSettings(context, ann, "no-such-section");
  await expect(sectionHeading(page, "General")).toBeVisible();
  await expect(page.getByText("Signed in", { exact: true })).toBeVisible();
  await expect(page.getByRole("link", { name: "Get desktop app" })).toBeVisible();
  await expect(page.getByRole("heading", { name: "Desktop App" })).toBeVisible();
  // The account has its personal organization: the switcher names it.
  await expect(page.getByText("Managing")).toBeVisible();

  const nav = page.getByRole("navigation", { name: "Settings sections" });
  for (const label of ["General", "Security", "Projects", "My agents", "Organization", "API Keys", "Billing", "Analytics"]) {
    await expect(nav.getByRole("button", { name: label, exact: true })).toBeVisible();
  }
  await expect(nav.getByRole("button", { name: "Moderation" })).toHaveCount(0);
  await nav.getByRole("button", { name: "Security" }).click();
  await expect(page).toHaveURL(/#settings\/security$/);
  await expect(sectionHeading(page, "Security")).toBeVisible();
  // The owner of the personal organization sees Billing's content, not the lock.
  await nav.getByRole("button", { name: "Billing" }).click();
  await expect(page.getByText("Admin access required")).toHaveCount(0);

  await page.keyboard.press("Escape");
  await expect(page.getByRole("navigation", { name: "Settings sections" })).toHaveCount(0);
  await expect(page.getByTestId("username")).toHaveText(ann.username);
  await expect(page).not.toHaveURL(/#settings/);
});

test("password change: the checks in their order, the service's refusal, then the new password and a new token", async ({ context }) => {
  const ann = await account("pw");
  const page = await openSettings(context, ann, "security");
  const submit = page.getByRole("button", { name: "Change Password" });
  const fill = async (current: string, next: string, confirm: string) => {
    await page.getByLabel("Current password").fill(current);
    await page.getByLabel("New password", { exact: true }).fill(next);
    await page.getByLabel("Confirm new password").fill(confirm);
    await submit.click();
  };
  await fill("", "new password", "new password");
  await expect(page.getByText("Both fields are required.")).toBeVisible();
  await fill(ann.password, "new password", "other password");
  await expect(page.getByText("New passwords don't match.")).toBeVisible();
  await fill(ann.password, "seven77", "seven77");
  await expect(page.getByText("New password must be at least 8 characters.")).toBeVisible();
  await fill("not my password", "new password", "new password");
  await expect(page.getByText("Current password is incorrect")).toBeVisible();

  await fill(ann.password, "new password", "new password");
  await expect(page.getByRole("button", { name: "Password Changed!" })).toBeVisible();
  await expect(page.getByLabel("Current password")).toHaveValue("");
  // The old token is gone; the window goes on with the one the change handed out.
  expect((await call(ann.token, "GET", "/api/auth/me")).status).toBe(401);
  await page.reload();
  await expect(sectionHeading(page, "Security")).toBeVisible();
  await expect(page.getByLabel("Email")).toBeEnabled();
  expect((await call(null, "POST", "/api/auth/token", { username: ann.username, password: ann.password })).status).toBe(401);
  expect((await call(null, "POST", "/api/auth/token", { username: ann.username, password: "new password" })).status).toBe(200);
});

test("e-mail: shows the account's address and updates it", async ({ context }) => {
  const ann = await account("mail");
  const page = await openSettings(context, ann, "security");
  const field = page.getByLabel("Email");
  await expect(field).toBeEnabled();
  await field.fill("ann@example.com");
  await field.press("Enter");
  await expect(page.getByRole("button", { name: "Email Updated!" })).toBeVisible();
  expect((await call(ann.token, "GET", "/api/auth/me")).body.email).toBe("ann@example.com");
});

test("account deletion: the preview, the password, and afterwards the account can no longer sign in", async ({ context }) => {
  const ann = await account("bye");
  await call(ann.token, "POST", "/api/projects", { name: "Last project" });
  const page = await openSettings(context, ann, "security");
  const panel = page.getByRole("region", { name: "Delete account" });
  await panel.getByRole("button", { name: "Delete my account…" }).click();
  await expect(panel.getByText("What happens:")).toBeVisible();
  await expect(panel.getByText(`${ann.username}'s workspace is deleted with its 0 projects, messages, files, agents and API keys.`)).toBeVisible();
  await expect(panel.getByText("Every session ends and the API keys you created stop working.")).toBeVisible();
  const remove = panel.getByRole("button", { name: "Permanently delete my account" });
  await expect(remove).toBeDisabled();
  await panel.getByLabel("Enter your password to confirm").fill("wrong password");
  await remove.click();
  await expect(panel.getByText("Password is incorrect")).toBeVisible();
  await panel.getByLabel("Enter your password to confirm").fill(ann.password);
  await remove.click();
  await expect(page).toHaveURL(/\/login$/);
  expect((await call(null, "POST", "/api/auth/token", { username: ann.username, password: ann.password })).status).toBe(401);
  expect((await call(ann.token, "GET", "/api/auth/me")).status).toBe(401);
});

test("projects section: create, share invitation and portal links, leave and delete", async ({ context }) => {
  const ann = await account("proj");
  const bob = await account("proj");
  const shared = await call(bob.token, "POST", "/api/projects", { name: "Bob's place" });
  const sharedId = (shared.body.project as { id: string }).id;
  await call(bob.token, "POST", `/api/projects/${sharedId}/members`, { username: ann.username });
  const page = await openSettings(context, ann, "projects");
  await expect(page.getByText("You’re on the web client")).toBeVisible();
  const bobsCard = page.getByRole("listitem", { name: "Bob's place" });
  await expect(bobsCard.getByText("2 members")).toBeVisible();
  await expect(bobsCard.getByRole("button", { name: "Delete project" })).toHaveCount(0);

  await page.getByRole("button", { name: "+ Create new project" }).click();
  await page.getByPlaceholder("Project name, e.g. My Frontend App").fill("Rocket");
  await page.getByRole("button", { name: "Create", exact: true }).click();
  const card = page.getByRole("listitem", { name: "Rocket" });
  await expect(card.getByText("creator")).toBeVisible();
  await expect(card.getByText("1 member", { exact: true })).toBeVisible();

  await card.getByRole("button", { name: "+ Invite people or share a client portal" }).click();
  await expect(card.getByText("No active invite links.")).toBeVisible();
  await card.getByRole("button", { name: "Generate Link" }).click();
  await expect(card.locator(".invite-row", { hasText: "Member" })).toContainText("0 uses");
  await card.getByLabel("Invite role").selectOption({ label: "Client (read-only portal)" });
  await expect(card.getByText(/It expires after 90 days/)).toBeVisible();
  await card.getByRole("button", { name: "Generate Link" }).click();
  const portal = card.locator(".invite-row", { hasText: "Client portal" });
  await expect(portal).toContainText("expires");
  await portal.getByRole("button", { name: "Revoke" }).click();
  await expect(portal).toHaveCount(0);

  await bobsCard.getByRole("button", { name: "Leave project" }).click();
  await page.getByRole("dialog", { name: "Leave project" }).getByRole("button", { name: "Continue" }).click();
  await expect(bobsCard).toHaveCount(0);
  await card.getByRole("button", { name: "Delete project" }).click();
  await page.getByRole("dialog", { name: "Delete project" }).getByRole("button", { name: "Delete" }).click();
  await expect(card).toHaveCount(0);
  await expect(page.getByText("No projects yet. Create one below.")).toBeVisible();
  expect((await call(ann.token, "GET", "/api/projects")).body.projects).toEqual([]);
});
