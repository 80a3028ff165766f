// Opening the web application signed in as someone, and finding its parts.
import type { BrowserContext, Page } from "@playwright/test";
import { expect, storeSignIn } from "./fixtures.ts";
import { webUrl, type Account } from "./service.ts";

export async function openApp(context: BrowserContext, who: Account, address = "/app"): Promise<Page> {
  const page = await context.newPage();
  await page.goto(webUrl("/login"));
  await storeSignIn(page, who);
  await page.goto(webUrl(address));
  await expect(page.getByTestId("username")).toHaveText(who.username);
  return page;
}

export const projectRow = (page: Page, projectId: string) => page.locator(`button[data-project-id="${projectId}"]`);
export const chatTitle = (page: Page) => page.locator(".chat-header h1");
export const bubble = (page: Page, text: string) => page.locator(".bubble-row", { hasText: text });
