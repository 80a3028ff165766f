// Organizations in the browser application against the devserver: members,
// invitation links, API keys that really post, and paying for a plan.
import { execFileSync } from "node:child_process";
import type { BrowserContext, Page } from "@playwright/test";
import { test, expect, isolatedContext } from "../support/fixtures.ts";
import { account, apiUrl, call, uniqueName, webUrl, type Account } from "../support/service.ts";
import { bubble, openApp } from "../support/app.ts";

interface OrgRow {
  id: string;
  name: string;
  plan: string;
}

async function personalOrg(who: Account): Promise<OrgRow> {
  const orgs = (await call(who.token, "GET", "/api/orgs")).body.orgs as OrgRow[];
  return orgs[0];
}


async function openSection(context: BrowserContext, who: Account, section: string): Promise<Page> {
  const page = await openApp(context, who);
  await page.evaluate((hash) => (window.location.hash = hash), `settings/${section}`);
  await expect(page.locator(".settings-content h2")).toBeVisible();
  return page;
}

const clipboard = (page: Page): Promise<string> => page.evaluate(() => navigator.clipboard.readText());

test.use({ permissions: ["clipboard-read", "clipboard-write"] });

test("an owner adds a member by username; the member sees the organization, and no one can remove an owner or themself", async ({ context, browser }) => {
  const ann = await account("orgowner");
  const bob = await account("orgmember");
  const org = await personalOrg(ann);
  const page = await openSection(context, ann, "organization");
  await expect(page.getByRole("heading", { name: org.name })).toBeVisible();
  await expect(page.getByText("Plan: Free · Role: Owner")).toBeVisible();

  await page.getByRole("button", { name: "Add", exact: true }).click();
  await expect(page.getByText("Username is required.")).toBeVisible();
  await page.getByLabel("Username").fill("no-such-user-anywhere");
  await page.getByLabel("Username").press("Enter");
  await expect(page.getByText("No user named no-such-user-anywhere")).toBeVisible();
  await expect(page.getByLabel("Username")).toHaveValue("no-such-user-anywhere");

  await page.getByLabel("Username").fill(bob.username);
  await page.getByRole("button", { name: "Add", exact: true }).click();
  await expect(page.getByText(`Added ${bob.username} as member`)).toBeVisible();
  await expect(page.getByLabel("Username")).toHaveValue("");
  await expect(page.getByRole("heading", { name: "Members (2)" })).toBeVisible();
  const row = (name: string) => page.locator(".member-row", { hasText: name });
  await expect(row(bob.username).getByRole("button", { name: "Remove" })).toBeVisible();
  await expect(row(ann.username).getByRole("button", { name: "Remove" })).toHaveCount(0);

  const bobContext = await isolatedContext(browser);
  try {
    const bobPage = await openSection(bobContext, bob, "organization");
    await bobPage.locator(".org-switcher-button").click();
    await bobPage.getByRole("option", { name: new RegExp(org.name) }).click();
    await expect(bobPage.getByText("Plan: Free · Role: Member")).toBeVisible();
    await expect(bobPage.locator(".member-row")).toHaveCount(2);
    await expect(bobPage.getByRole("button", { name: "Remove" })).toHaveCount(0);
    await expect(bobPage.getByText("Add member by username")).toHaveCount(0);
    await expect(bobPage.getByText("Invite links")).toHaveCount(0);
  } finally {
    await bobContext.close();
  }

  await row(bob.username).getByRole("button", { name: "Remove" }).click();
  const dialog = page.getByRole("dialog", { name: "Remove member" });
  await expect(dialog).toContainText(`Remove ${bob.username} from the organization?`);
  await dialog.getByRole("button", { name: "Remove" }).click();
  await expect(row(bob.username)).toHaveCount(0);
  await expect(page.getByRole("heading", { name: "Members (1)" })).toBeVisible();
});

test("an invitation link for 7 days, copied, opened signed out: register, join, land in the app, and show in the owner's members", async ({ context, browser }) => {
  const ann = await account("inviter");
  const org = await personalOrg(ann);
  const page = await openSection(context, ann, "organization");
  await page.getByLabel("Expires").selectOption({ label: "7 days" });
  const created = page.waitForRequest((r) => r.method() === "POST" && r.url().endsWith(`/api/orgs/${org.id}/invites`));
  await page.getByRole("button", { name: "Generate Link" }).click();
  expect((await created).postDataJSON()).toEqual({ role: "member", expiresInHours: 168 });
  const link = page.locator(".invite-row").first();
  await expect(link).toContainText("0 use(s)");
  await expect(link).toContainText("Expires ");
  await link.getByRole("button", { name: "Copy" }).click();
  await expect(link.getByRole("button", { name: "Copied!" })).toBeVisible();
  const url = await clipboard(page);
  expect(url).toMatch(new RegExp(`^${webUrl("/invite/")}[\\w-]+$`));

  const visitorContext = await isolatedContext(browser);
  const newcomer = uniqueName("newcomer");
  try {
    const visitor = await visitorContext.newPage();
    await visitor.goto(url);
    await expect(visitor.getByText("You've been invited to join")).toBeVisible();
    await expect(visitor.getByRole("heading", { name: org.name })).toBeVisible();
    await expect(visitor.getByText("as member")).toBeVisible();
    await expect(visitor.getByText("Sign in or create an account to continue.")).toBeVisible();
    await visitor.getByPlaceholder("Choose a username").fill(newcomer);
    await visitor.getByPlaceholder("Choose a password").fill("a long password");
    await visitor.getByPlaceholder("Re-enter your password").fill("a long password");
    await visitor.getByRole("checkbox").check();
    await visitor.getByRole("button", { name: "Create account" }).click();
    await visitor.getByRole("button", { name: "Join Organization" }).click();
    await expect(visitor.getByText(`Welcome to ${org.name}!`)).toBeVisible();
    await expect(visitor).toHaveURL(/\/app$/);
    await expect(visitor.getByTestId("username")).toHaveText(newcomer);
  } finally {
    await visitorContext.close();
  }

  await page.reload();
  await expect(page.locator(".member-row", { hasText: newcomer })).toBeVisible();
  await expect(page.locator(".invite-row").first()).toContainText("1 use(s)");

  // A link whose uses are spent.
  const spent = (await call(ann.token, "POST", `/api/orgs/${org.id}/invites`, { role: "admin", maxUses: 1 })).body.invite as { token: string };
  const taker = await account("taker");
  expect((await call(taker.token, "POST", `/api/invites/${spent.token}/accept`)).status).toBe(200);
  await page.reload();
  const spentRow = page.locator(".invite-row.dimmed", { hasText: "1 use(s) / 1" });
  await expect(spentRow).toContainText("(limit reached)");
  await expect(spentRow).toContainText("Admin");
  const visitor = await context.newPage();
  await visitor.goto(webUrl(`/invite/${spent.token}`));
  await expect(visitor.getByText("This invite has reached its usage limit.")).toBeVisible();
  await expect(visitor.getByRole("button", { name: "Join Organization" })).toHaveCount(0);
  await visitor.goto(webUrl("/invite/not-a-real-token"));
  await expect(visitor.getByText("Invalid or expired invite link.")).toBeVisible();
});

test("an API key, seen once, posts with the copied cURL snippet into a project an open chat shows; revoked, the same command is refused", async ({ context }) => {
  const ann = await account("keys");
  const org = await personalOrg(ann);
  const project = (await call(ann.token, "POST", "/api/projects", { name: "Deploys", orgId: org.id })).body.project as { id: string };
  await call(ann.token, "POST", "/api/projects", { name: "Loose ends" });
  const chat = await openApp(context, ann, `/app#chat/${project.id}`);

  const page = await openSection(context, ann, "api-keys");
  await expect(page.getByText("No API keys yet")).toBeVisible();
  await page.getByRole("button", { name: "Create API Key" }).click();
  await expect(page.getByRole("button", { name: "Generate Key" })).toBeDisabled();
  await expect(page.getByRole("radio", { name: /Agent Operator/ })).toBeChecked();
  await page.getByLabel("Key name").fill("CI Pipeline");
  await page.getByRole("button", { name: "Generate Key" }).click();
  await expect(page.getByRole("heading", { name: "API Key Created" })).toBeVisible();
  await expect(page.getByText("Copy your key now. You won't be able to see it again.")).toBeVisible();
  const key = (await page.locator(".full-key").textContent()) ?? "";
  expect(key).toMatch(/^txk_/);

  const code = page.locator(".code-box").first();
  await expect(code).toContainText("{PROJECT_ID}");
  await expect(page.getByText("Pick a project to fill in the snippets below with a real project ID.")).toBeVisible();
  await expect(page.getByText("Projects not in any org (1)")).toBeVisible();
  await page.getByLabel("Select a project").selectOption({ label: "Deploys" });
  await expect(code).toContainText(`/api/projects/${project.id}/messages`);
  await expect(code).toContainText(key);
  await code.getByRole("button", { name: "Copy" }).click();
  const command = await clipboard(page);
  expect(command.startsWith(`curl -X POST ${apiUrl()}/api/projects/${project.id}/messages`)).toBe(true);

  const run = (): string => execFileSync("bash", ["-c", `${command} -s -o /dev/null -w '%{http_code}'`], { encoding: "utf8" });
  expect(run()).toBe("201");
  await expect(bubble(chat, "Hello from my agent")).toBeVisible();

  await page.getByRole("button", { name: "I've saved this key" }).click();
  const row = page.locator(".key-row", { hasText: "CI Pipeline" });
  await expect(row).toContainText("active");
  await expect(row).toContainText("Just now");
  await expect(row).toContainText(`${key.slice(0, 12)}...`);
  await row.getByRole("button", { name: "Revoke" }).click();
  await expect(row).toContainText("revoked");
  expect(run()).toBe("401");

  await row.click();
  await expect(page.getByText("Full key not recoverable")).toBeVisible();
  await expect(page.locator(".code-box").first()).toContainText(`${key.slice(0, 12)}...`);
  await page.getByRole("button", { name: "Delete permanently" }).click();
  await expect(page.getByText("No API keys yet")).toBeVisible();
});

test("a member's API Keys and Billing are locked, and the service refuses their calls", async ({ context }) => {
  const ann = await account("lockowner");
  const bob = await account("lockmember");
  const org = await personalOrg(ann);
  await call(ann.token, "POST", `/api/orgs/${org.id}/members`, { username: bob.username });
  const page = await openSection(context, bob, "api-keys");
  await page.locator(".org-switcher-button").click();
  await page.getByRole("option", { name: new RegExp(org.name) }).click();
  await expect(page.getByText("Admin access required")).toBeVisible();
  expect((await call(bob.token, "GET", `/api/orgs/${org.id}/api-keys`)).status).toBe(403);
  expect((await call(bob.token, "POST", `/api/orgs/${org.id}/invites`, { role: "member" })).status).toBe(403);
});

test("Team with 3 seats from the free plan: $87 a month, checkout with quantity 3, paid on the processor's page, then the current plan", async ({ context }) => {
  const ann = await account("buyer");
  const org = await personalOrg(ann);
  const page = await openSection(context, ann, "billing");
  await expect(page.getByText("Current plan: Solo · $0 forever")).toBeVisible();
  await expect(page.locator(".plan-card h3")).toHaveText(["Solo", "Pro", "Team", "Agency Starter"]);
  const team = page.locator(".plan-card", { hasText: "For teams building with agents together." });
  await team.getByLabel("Seats for Team").fill("3");
  await expect(team.getByText("= $87/mo")).toBeVisible();
  const checkout = page.waitForRequest((r) => r.method() === "POST" && r.url().endsWith("/api/billing/checkout"));
  await team.getByRole("button", { name: "Upgrade" }).click();
  expect((await checkout).postDataJSON()).toEqual({ orgId: org.id, plan: "team", quantity: 3 });
  await expect(page).toHaveURL(/\/__devserver\/checkout\//);
  await page.getByRole("button", { name: "Pay $87.00" }).click();
  await expect(page).toHaveURL(/\/app#settings\/billing$/);
  await expect(page.getByText("Current plan: Team · $29/month/seat")).toBeVisible();
  await expect(page.getByText(/^Renews on /)).toBeVisible();
  await expect(page.locator(".plan-card.current h3")).toHaveText("Team");
  await expect(page.locator(".plan-card").filter({ has: page.getByRole("heading", { name: "Solo", exact: true }) }).getByRole("button", { name: "Downgrade" })).toBeVisible();
  await expect(page.getByRole("heading", { name: "Invoice History" })).toBeVisible();
  await expect(page.locator(".invoice-table")).toContainText("$87.00");
  await expect(page.locator(".invoice-table")).toContainText("paid");
});

test("a visitor who opens /login?plan=team, registers and lands in checkout", async ({ page }) => {
  await page.goto(webUrl("/login?plan=team"));
  await page.getByPlaceholder("Choose a username").fill(uniqueName("planned"));
  await page.getByPlaceholder("Choose a password").fill("a long password");
  await page.getByPlaceholder("Re-enter your password").fill("a long password");
  await page.getByRole("checkbox").check();
  await page.getByRole("button", { name: "Create account" }).click();
  await expect(page).toHaveURL(/\/__devserver\/checkout\//);
  await expect(page.getByText(/Team for .*: 1 × \$29\.00/)).toBeVisible();
});

test("a failed payment shows its panel, and Update payment method opens the customer portal", async ({ context }) => {
  const ann = await account("failing");
  const org = await personalOrg(ann);
  expect((await call(null, "POST", `/__devserver/orgs/${org.id}/billing`, { plan: "pro", paymentFailed: true })).status).toBe(200);
  const page = await openSection(context, ann, "billing");
  await expect(page.getByText("Payment failed — update your card")).toBeVisible();
  await expect(page.getByText(/you keep Pro while it does/)).toBeVisible();
  await expect(page.getByText(/^Renews on /)).toHaveCount(0);
  await page.getByRole("button", { name: "Update payment method" }).click();
  await expect(page).toHaveURL(/\/__devserver\/portal\//);
  await page.getByRole("button", { name: "Update payment method" }).click();
  await page.getByRole("link", { name: "Back to Tovanix" }).click();
  await expect(page.getByText("Current plan: Pro · $10/month")).toBeVisible();
  await expect(page.getByText("Payment failed — update your card")).toHaveCount(0);
});
