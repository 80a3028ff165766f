// Pages that reach only loopback addresses: anything else (a web font, say)
// is refused at once instead of waiting on the closed network.
import { test as base, expect, type Browser, type BrowserContext, type Page } from "@playwright/test";

const kLoopback = /^(https?|wss?):\/\/(127\.\d+\.\d+\.\d+|localhost|\[::1\])(:\d+)?\//;

export async function loopbackOnly(context: BrowserContext): Promise<void> {
  await context.route(
    (url) => !kLoopback.test(url.href) && !url.href.startsWith("data:") && !url.href.startsWith("blob:"),
    (route) => route.abort(),
  );
}

// A fresh browser context (another person's browser) that reaches loopback only.
export async function isolatedContext(browser: Browser): Promise<BrowserContext> {
  const context = await browser.newContext();
  await loopbackOnly(context);
  return context;
}

export const test = base.extend({
  context: async ({ context }, use) => {
    await loopbackOnly(context);
    await use(context);
  },
});

export { expect };

// Puts a sign-in into the page's storage the way the application keeps it.
export async function storeSignIn(page: Page, auth: { token: string; userId: string; username: string }): Promise<void> {
  await page.evaluate((value) => localStorage.setItem("tovanix:auth", JSON.stringify(value)), auth);
}
