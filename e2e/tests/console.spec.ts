// The operations console and the client ledger after real activity: the
// desktop program (under Xvfb, with the fake claude on PATH) hosts an agent
// of an organization's project, a member mentions it from Chromium, and the
// owner reads the console in Chromium. Needs TOVANIX_DESKTOP_BIN for the
// hosted runs; the free plan's upgrade panel needs only the browser.
import { mkdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import type { Browser, BrowserContext, Page } from "@playwright/test";
import { test, expect, loopbackOnly } from "../support/fixtures.ts";
import { account, call, uniqueName, webUrl, type Account } from "../support/service.ts";
import { bubble, openApp } from "../support/app.ts";
import { storeSignIn } from "../support/fixtures.ts";
import { desktopBinary, launchDesktop, tempDir, type DesktopSession } from "../support/desktop.ts";
import { writeDesktopSettings } from "../support/desktopSettings.ts";

const kFakeTools = resolve(import.meta.dirname, "../../tests/fixtures/bin");
const binary = desktopBinary();

async function openConsole(context: BrowserContext, who: Account, orgName: string): Promise<Page> {
  const page = await openApp(context, who);
  await page.evaluate(() => (window.location.hash = "settings/analytics"));
  await page.locator(".org-switcher-button").click();
  await page.getByRole("option", { name: new RegExp(orgName) }).click();
  await expect(page.getByRole("heading", { name: "Operations Console" })).toBeVisible();
  return page;
}

interface World {
  ann: Account;
  projectId: string;
  projectName: string;
  orgName: string;
  record: string;
  annContext: BrowserContext;
  // Bob mentions the hosted agent and waits for its stored reply.
  mention(text: string): Promise<void>;
  close(): Promise<void>;
}

// Ann's organization on `plan` with one project shared with Bob; Ann's
// desktop hosts "Helper" (the fake claude) there.
async function hostedWorld(browser: Browser, plan: string): Promise<World> {
  const ann = await account("ann");
  const bob = await account("bob");
  const orgName = uniqueName("Org");
  const org = (await call(ann.token, "POST", "/api/orgs", { name: orgName })).body.org as { id: string };
  expect((await call(null, "POST", `/__devserver/orgs/${org.id}/billing`, { plan })).status).toBe(200);
  const projectName = uniqueName("Client");
  const projectId = ((await call(ann.token, "POST", "/api/projects", { name: projectName, orgId: org.id })).body.project as { id: string }).id;
  expect((await call(ann.token, "POST", `/api/projects/${projectId}/members`, { username: bob.username })).status).toBe(201);

  const home = tempDir("tovanix-console-");
  const work = join(home, "work");
  const record = join(home, "record");
  for (const dir of [work, record]) mkdirSync(dir, { recursive: true });
  writeDesktopSettings(home, {
    signedIn: ann,
    machineName: "e2e-console",
    agents: [{ projectId, projectName, projectDir: work, agentName: "Helper", agentProvider: "claude" }],
    trusted: { [projectId]: [bob.userId] },
  });

  let desktop: DesktopSession | null = null;
  const contexts: BrowserContext[] = [];
  const close = async () => {
    for (const c of contexts) await c.close();
    await desktop?.close();
  };
  try {
    desktop = await launchDesktop(binary!, home, { PATH: `${kFakeTools}:${process.env.PATH ?? ""}`, FAKE_RECORD_DIR: record, FAKE_SCENARIO: "ok" });
    await desktop.waitFor(`return document.querySelector('[data-testid="username"]')?.textContent === arguments[0];`, "the signed-in window", 30_000, ann.username);
    await desktop.execute(`location.hash = arguments[0];`, `chat/${projectId}`);

    const bobContext = await browser.newContext();
    const annContext = await browser.newContext();
    contexts.push(bobContext, annContext);
    await loopbackOnly(bobContext);
    await loopbackOnly(annContext);
    const bobPage = await bobContext.newPage();
    await bobPage.goto(webUrl("/login"));
    await storeSignIn(bobPage, bob);
    await bobPage.goto(webUrl(`/app#chat/${projectId}`));
    await expect(bobPage.locator(".chat-header .chat-status")).toContainText("1 agent", { timeout: 30_000 });

    let replies = 0;
    const mention = async (text: string) => {
      const field = bobPage.getByRole("textbox", { name: "Message" });
      await field.fill(`@Helper ${text}`);
      await field.press("Enter");
      replies += 1;
      await expect(bubble(bobPage, "Hello, world.")).toHaveCount(replies, { timeout: 30_000 });
      await expect(bubble(bobPage, "Hello, world.").last()).toHaveAttribute("data-status", "done", { timeout: 30_000 });
    };
    return { ann, projectId, projectName, orgName, record, annContext, mention, close };
  } catch (e) {
    await close();
    throw e;
  }
}

const cardValue = (page: Page, label: string) => page.locator(`.usage-card[aria-label="${label}"] .usage-value`);

test("a free organization sees the console's upgrade panel, and See plans opens Billing", async ({ context }) => {
  const who = await account("solo");
  const page = await openApp(context, who);
  await page.evaluate(() => (window.location.hash = "settings/analytics"));
  await expect(page.getByRole("heading", { name: "See how your agents and your team are working" })).toBeVisible();
  await expect(page.getByText("Team and Agency Starter plans", { exact: true })).toBeVisible();
  await expect(page.getByText(/The Operations Console is included on the Team \(\$29\/month\/seat\) and Agency Starter plans\. .* is on the Solo plan\./)).toBeVisible();
  await expect(page.getByText("Usage at a glance")).toBeVisible();
  await expect(page.getByRole("tab", { name: "7 days" })).toHaveCount(0);
  await page.getByRole("button", { name: "See plans" }).click();
  await expect(page.locator(".settings-content h2")).toHaveText("Billing");
});

test.describe("with the desktop program hosting an agent", () => {
  test.skip(!binary, "the desktop test build (TOVANIX_DESKTOP_BIN) or WebKitWebDriver is missing");
  test.setTimeout(180_000);

  test("a Team organization's console counts a hosted reply, lists the message, and shows the agent live", async ({ browser }) => {
    const world = await hostedWorld(browser, "team");
    try {
      await world.mention("how are we doing?");
      // A project without client keys runs with this machine's own setup.
      expect(readFileSync(join(world.record, "key0"), "utf8")).toBe("");
      const page = await openConsole(world.annContext, world.ann, world.orgName);
      await expect(page.locator(".badge", { hasText: /^Team$/ })).toBeVisible();
      await expect(cardValue(page, "Total Prompts")).toHaveText("1");
      await expect(cardValue(page, "Total Responses")).toHaveText("1");
      await expect(page.getByRole("region", { name: "Recent Activity" })).toContainText(`Message send - ${world.projectName}`);
      const fleet = page.getByRole("region", { name: "Agent Fleet" });
      await expect(fleet).toContainText("1 of 1 online");
      await expect(fleet.locator(".fleet-card", { hasText: "Helper" })).toContainText("Online");
      await expect(fleet.locator(".fleet-card", { hasText: "Helper" })).toContainText(`Live in ${world.projectName}`);
      await expect(page.getByRole("region", { name: "Resource Quotas" })).toContainText("Team plan");
      // The range tabs reload the figures.
      await page.getByRole("tab", { name: "Today" }).click();
      await expect(cardValue(page, "Total Prompts")).toHaveText("1");
      await expect(page.getByRole("region", { name: "Clients" })).toHaveCount(0);
    } finally {
      await world.close();
    }
  });

  test("an Agency Starter organization stores a client key that the hosted run receives, and ledgers and exports the run", async ({ browser }) => {
    const world = await hostedWorld(browser, "agency-starter");
    try {
      const page = await openConsole(world.annContext, world.ann, world.orgName);
      const clients = page.getByRole("region", { name: "Clients" });
      const row = clients.locator("tr", { hasText: world.projectName });
      await expect(row).toContainText("$0.00");

      await row.getByRole("button", { name: "Manage client API keys" }).click();
      const dialog = page.getByRole("dialog", { name: "Client API keys" });
      await dialog.getByRole("button", { name: "Save keys" }).click();
      await expect(dialog.getByText("Enter at least one key to save (leave blank to skip).")).toBeVisible();
      const clientKey = `sk-ant-client-${Date.now()}`;
      await dialog.getByLabel("Anthropic API key").fill(clientKey);
      await dialog.getByRole("button", { name: "Save keys" }).click();
      await expect(dialog.getByText("Saved: anthropic. Values are encrypted at rest.")).toBeVisible();
      await expect(dialog.getByLabel("Anthropic API key")).toHaveValue("");
      await dialog.getByRole("button", { name: "Cancel" }).click();

      await world.mention("bill the client");
      expect(readFileSync(join(world.record, "key0"), "utf8")).toBe(clientKey);

      // The run's usage report reaches the ledger.
      await clients.getByRole("button", { name: "Refresh" }).click();
      await expect(row).toContainText("claude");
      await expect(row.locator("td").nth(3)).toHaveText("2");
      const total = (await clients.locator(".ledger-footer strong").textContent())!.replace("Total: ", "");

      const [csv] = await Promise.all([page.waitForEvent("download"), row.getByRole("button", { name: "CSV" }).click()]);
      expect(csv.suggestedFilename()).toMatch(/\.csv$/);
      const sheet = readFileSync((await csv.path())!, "utf8");
      expect(sheet).toContain(`Client,${world.projectName}`);
      expect(sheet).toContain(`Total,${total}`);
      expect(sheet).toContain("Helper,claude");

      const [pdf] = await Promise.all([page.waitForEvent("download"), row.getByRole("button", { name: "PDF" }).click()]);
      expect(pdf.suggestedFilename()).toMatch(/\.pdf$/);
      expect(readFileSync((await pdf.path())!).subarray(0, 4).toString()).toBe("%PDF");

      await row.getByRole("button", { name: "View ledger" }).click();
      await expect(page.getByText(`Client Ledger · `)).toBeVisible();
      await expect(page.locator(".figure.highlight")).toContainText(total);
      await expect(page.locator(".ledger-table")).toContainText("Helper");
      await page.getByRole("button", { name: "Back to clients" }).click();
      await expect(clients).toBeVisible();
    } finally {
      await world.close();
    }
  });
});
