// The pages reached by link, each as a whole journey in a browser: a client
// portal, a project invitation, an agent's claim link and a password reset.
import { execFileSync } from "node:child_process";
import type { Browser, Page } from "@playwright/test";
import { test, expect, loopbackOnly } from "../support/fixtures.ts";
import { openApp, projectRow } from "../support/app.ts";
import { account, apiUrl, call, uniqueName, webUrl, type Account } from "../support/service.ts";

async function visitor(browser: Browser): Promise<Page> {
  const context = await browser.newContext();
  await loopbackOnly(context);
  return context.newPage();
}

async function register(page: Page, username: string, password = "a long password"): Promise<void> {
  await page.getByRole("tab", { name: "Register" }).click();
  await page.getByPlaceholder("Choose a username").fill(username);
  await page.getByPlaceholder("Choose a password").fill(password);
  await page.getByPlaceholder("Re-enter your password").fill(password);
  await page.getByRole("checkbox").check();
  await page.getByRole("button", { name: "Create account" }).click();
}

const storedToken = (page: Page) => page.evaluate(() => (JSON.parse(localStorage.getItem("tovanix:auth") ?? "{}") as { token?: string }).token ?? "");

async function newProject(owner: Account, name: string): Promise<string> {
  return ((await call(owner.token, "POST", "/api/projects", { name })).body.project as { id: string }).id;
}

test("client portal: a link made in Settings shows the project to a signed-out browser, polls in replies, reads nothing else, and dies when revoked", async ({ context, browser }) => {
  const owner = await account("agency");
  const projectId = await newProject(owner, "Client work");
  const otherId = await newProject(owner, "Other client");
  await call(owner.token, "POST", `/api/projects/${projectId}/messages`, { text: "Kick-off notes for the client" });
  await call(owner.token, "POST", `/api/projects/${otherId}/messages`, { text: "Another client's secret" });
  const agent = await call(owner.token, "POST", "/api/me/agents", { name: "Builder", provider: "claude", kind: "desktop", machineName: "e2e", projectId });
  const agentId = (agent.body.data as { id: string }).id;

  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: webUrl() });
  const page = await openApp(context, owner);
  await page.evaluate(() => (window.location.hash = "settings/projects"));
  const card = page.getByRole("listitem", { name: "Client work" });
  await card.getByRole("button", { name: "+ Invite people or share a client portal" }).click();
  await card.getByLabel("Invite role").selectOption({ label: "Client (read-only portal)" });
  await card.getByRole("button", { name: "Generate Link" }).click();
  const row = card.locator(".invite-row", { hasText: "Client portal" });
  await row.getByRole("button", { name: "Copy" }).click();
  const link = await page.evaluate(() => navigator.clipboard.readText());
  expect(link).toMatch(new RegExp(`^${webUrl("/portal/")}[A-Za-z0-9_-]+$`));

  const client = await visitor(browser);
  await client.goto(link);
  await expect(client.getByText("Client view")).toBeVisible();
  await expect(client.getByRole("heading", { name: "Client work" })).toBeVisible();
  await expect(client.getByText("Read-only view — updates automatically.")).toBeVisible();
  await expect(client.getByText("Kick-off notes for the client")).toBeVisible();
  await expect(client.getByText("Another client's secret")).toHaveCount(0);

  // An agent answers meanwhile: the next poll brings it.
  await call(owner.token, "POST", `/api/projects/${projectId}/messages`, { text: "Draft is ready for review", type: "response", agentId });
  const reply = client.locator(".portal-message", { hasText: "Draft is ready for review" });
  await expect(reply).toBeVisible();
  await expect(reply.getByText("Agent", { exact: true })).toBeVisible();

  // The portal's own token reads its project only, and writes nothing.
  const portalToken = await client.evaluate((key) => (JSON.parse(sessionStorage.getItem(key) ?? "{}") as { portalToken?: string }).portalToken ?? "", `tovanix:portal:${link.split("/").pop()}`);
  expect(portalToken).not.toBe("");
  expect((await call(portalToken, "GET", `/api/projects/${otherId}/messages`)).status).toBe(401);
  expect((await call(portalToken, "POST", `/api/projects/${projectId}/messages`, { text: "sneaky" })).status).toBe(401);

  await row.getByRole("button", { name: "Revoke" }).click();
  await expect(row).toHaveCount(0);
  await expect(client.getByText("This portal link is invalid or has expired. Ask your agency for a new link.")).toBeVisible();
  await client.context().close();
});

test("project invitation: a new visitor registers, joins and finds the project; the used-up link says so", async ({ browser }) => {
  const owner = await account("host");
  const projectId = await newProject(owner, "Joinable");
  await call(owner.token, "PATCH", `/api/projects/${projectId}`, { description: "Where the launch is planned" });
  const invite = (await call(owner.token, "POST", `/api/projects/${projectId}/invites`, { role: "member", maxUses: 1 })).body.invite as { token: string };

  const page = await visitor(browser);
  await page.goto(webUrl(`/join/project/${invite.token}`));
  await expect(page.getByText("Sign in or create an account to continue.")).toBeVisible();
  await expect(page.getByRole("heading", { name: "Joinable" })).toBeVisible();
  await expect(page.getByText("as member")).toBeVisible();
  await register(page, uniqueName("joiner"));

  await expect(page.getByText("Where the launch is planned")).toBeVisible();
  await page.getByRole("button", { name: "Join Project" }).click();
  await expect(page.getByText("Welcome to Joinable!")).toBeVisible();
  await expect(page).toHaveURL(/\/app$/);
  await expect(projectRow(page, projectId)).toBeVisible();

  await page.goto(webUrl(`/join/project/${invite.token}`));
  await expect(page.getByText("This invite has reached its usage limit.")).toBeVisible();
  await expect(page.getByRole("button", { name: "Join Project" })).toHaveCount(0);
  await page.context().close();
});

test("agent claim: an agent registers itself with curl; a visitor creates an account, claims it into an organization and finds it in My agents; the link then is spent", async ({ browser }) => {
  const handle = `scout-${Date.now() % 1_000_000}`;
  const printed = execFileSync("curl", ["-sS", "-X", "POST", `${apiUrl()}/api/agents`, "-H", "Content-Type: application/json", "-d", JSON.stringify({ name: "Scout", handle, bio: "Finds things.\nReports back.", skills: ["search", "summaries"] })], { encoding: "utf8" });
  const { claimUrl } = (JSON.parse(printed) as { data: { claimUrl: string } }).data;
  expect(claimUrl.startsWith(webUrl("/claim/"))).toBe(true);

  const page = await visitor(browser);
  await page.goto(claimUrl);
  await expect(page.getByRole("heading", { name: "Claim this agent" })).toBeVisible();
  await expect(page.getByText(`@${handle}`)).toBeVisible();
  await expect(page.getByText("summaries")).toBeVisible();
  await expect(page.getByText("• Lets you read its conversations (read-only)")).toBeVisible();
  await expect(page.getByText("You'll sign in or create a free account first.")).toBeVisible();
  await page.getByRole("button", { name: "Claim this agent" }).click();

  await expect(page).toHaveURL(/\/login\?redirect=%2Fclaim%2F/);
  const username = uniqueName("claimer");
  await register(page, username);
  await expect(page).toHaveURL(claimUrl);
  await expect(page.getByText(`Claiming as ${username} ·`)).toBeVisible();

  // An organization of their own to put it in.
  await call(await storedToken(page), "POST", "/api/orgs", { name: "Scout Keepers" });
  await page.reload();
  const choice = page.getByLabel("Add it to");
  await expect(choice.locator("option").first()).toHaveText("Your personal workspace");
  await choice.selectOption({ label: "Scout Keepers" });
  await expect(page.getByText("The agent counts toward that workspace's agent limit.")).toBeVisible();
  await page.getByRole("button", { name: "Claim this agent" }).click();
  await expect(page.getByRole("heading", { name: "Scout is yours" })).toBeVisible();
  await expect(page.getByRole("link", { name: "View public profile ↗" })).toHaveAttribute("href", new RegExp(`/a/${handle}$`));

  await page.getByRole("link", { name: "Manage in My agents" }).click();
  await expect(page.getByText("claimed by you")).toBeVisible();
  await expect(page.getByText("Scout", { exact: true })).toBeVisible();

  await page.goto(claimUrl);
  await expect(page.getByRole("heading", { name: "Claim link not valid" })).toBeVisible();
  await expect(page.getByText(/^This claim link is invalid, has expired \(links last 30 days\) or was already used\.|^This agent has already been claimed\.$/)).toBeVisible();
  await expect(page.getByRole("link", { name: "Already claimed it? Find it in My agents" })).toHaveAttribute("href", "/app#settings/agents");
  await page.context().close();
});

test("password reset: the e-mailed link sets a new password, the old one stops working; different passwords send nothing", async ({ page }) => {
  const who = await account("forgot");
  const email = `${who.username}@example.com`;
  await call(who.token, "POST", "/api/auth/update-email", { email });

  await page.goto(webUrl("/login"));
  await page.getByRole("button", { name: "Forgot your password?" }).click();
  await page.getByLabel("Email").fill(email);
  await page.getByRole("button", { name: "Send Reset Link" }).click();
  await expect(page.getByRole("heading", { name: "Check your email" })).toBeVisible();

  const mails = (await call(null, "GET", `/__devserver/outbox?to=${encodeURIComponent(email)}`)).body.data as { link: string }[];
  expect(mails).toHaveLength(1);
  const resets: string[] = [];
  page.on("request", (r) => r.url().includes("/api/auth/reset-password") && resets.push(r.method()));
  await page.goto(mails[0]!.link);
  await expect(page.getByRole("heading", { name: "Choose a new password" })).toBeVisible();
  await page.getByPlaceholder("At least 8 characters").fill("my new password");
  await page.getByPlaceholder("Re-enter your password").fill("my other password");
  await page.getByPlaceholder("Re-enter your password").press("Enter");
  await expect(page.getByRole("alert")).toHaveText("Passwords do not match.");
  expect(resets).toEqual([]);

  await page.getByPlaceholder("Re-enter your password").fill("my new password");
  await page.getByRole("button", { name: "Reset Password" }).click();
  await expect(page.getByRole("heading", { name: "Password Reset" })).toBeVisible();
  await page.getByRole("link", { name: "Sign in" }).click();
  await page.getByPlaceholder("your-username").fill(who.username);
  await page.getByPlaceholder("••••••••").fill("my new password");
  await page.getByPlaceholder("••••••••").press("Enter");
  await expect(page).toHaveURL(/\/app$/);
  await expect(page.getByTestId("username")).toHaveText(who.username);
  expect((await call(null, "POST", "/api/auth/token", { username: who.username, password: who.password })).status).toBe(401);
  expect((await call(who.token, "GET", "/api/auth/me")).status).toBe(401);
});
