import { test, expect, storeSignIn } from "../support/fixtures.ts";
import { account, agentKey, uniqueName, webUrl } from "../support/service.ts";

test.describe("signing in to the web application", () => {
  test("opening /app signed out lands on /login without /app in the history", async ({ page }) => {
    await page.goto(webUrl("/"));
    await page.goto(webUrl("/app"));
    await expect(page).toHaveURL(/\/login$/);
    await expect(page.getByRole("button", { name: "Sign in" })).toBeVisible();
    await page.goBack();
    await expect(page).not.toHaveURL(/\/app/);
  });

  test("registering lands in the app, and a reload keeps the session", async ({ page }) => {
    const username = uniqueName("reg");
    await page.goto(webUrl("/login?mode=register"));
    await page.getByPlaceholder("Choose a username").fill(username);
    await page.getByPlaceholder("Choose a password").fill("a long password");
    await page.getByPlaceholder("Re-enter your password").fill("a long password");
    await page.getByRole("checkbox").check();
    await page.getByRole("button", { name: "Create account" }).click();
    await expect(page).toHaveURL(/\/app$/);
    await expect(page.getByTestId("username")).toHaveText(username);

    await page.reload();
    await expect(page).toHaveURL(/\/app$/);
    await expect(page.getByTestId("username")).toHaveText(username);
  });

  test("a wrong password shows the service's message", async ({ page }) => {
    const who = await account("pw");
    await page.goto(webUrl("/login"));
    await page.getByPlaceholder("your-username").fill(who.username);
    await page.getByPlaceholder("••••••••").fill("not the password");
    await page.getByPlaceholder("••••••••").press("Enter");
    await expect(page.getByRole("alert")).toHaveText("Invalid username or password");
    await expect(page).toHaveURL(/\/login$/);
  });

  test("a stored token that the service rejects with 403 returns to the sign-in screen", async ({ page }) => {
    const who = await account("scope");
    const key = await agentKey(who);
    await page.goto(webUrl("/login"));
    await storeSignIn(page, { token: key, userId: who.userId, username: who.username });
    await page.goto(webUrl("/app"));
    await expect(page).toHaveURL(/\/login$/);
    await expect(page.getByRole("button", { name: "Sign in" })).toBeVisible();
    expect(await page.evaluate(() => localStorage.getItem("tovanix:auth"))).toBeNull();
  });

  test("/login?plan=team signed out opens registration mode", async ({ page }) => {
    await page.goto(webUrl("/login?plan=team"));
    await expect(page.getByRole("button", { name: "Create account" })).toBeVisible();
    await expect(page.getByText("You’re signing up for Team")).toBeVisible();
    await page.goto(webUrl("/login?plan=team&mode=signin"));
    await expect(page.getByRole("button", { name: "Sign in" })).toBeVisible();
  });

  test("an unknown path signed out shows the 404 page", async ({ page }) => {
    await page.goto(webUrl("/no/such/page"));
    await expect(page.getByRole("heading", { name: "Page not found" })).toBeVisible();
    await expect(page).toHaveTitle("Page not found · Tovanix");
    await expect(page.getByRole("link", { name: "Sign in" })).toHaveAttribute("href", "/login");
  });

  test("the static files are served as they are", async ({ request }) => {
    const manifest = await (await request.get(webUrl("/manifest.json"))).json();
    expect(manifest).toMatchObject({ name: "Tovanix", start_url: "/", display: "standalone" });
    const plugin = await (await request.get(webUrl("/.well-known/ai-plugin.json"))).json();
    expect(plugin).toMatchObject({ schema_version: "v1", name_for_model: "tovanix" });
    expect(await (await request.get(webUrl("/robots.txt"))).text()).toContain("Disallow: /app");
  });
});
