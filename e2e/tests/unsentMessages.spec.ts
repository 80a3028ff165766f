// Messages written while the service is out of reach: nothing stranded,
// nothing stored twice.
import type { Page, Route } from "@playwright/test";
import { test, expect, isolatedContext } from "../support/fixtures.ts";
import { account, apiUrl, call, sharedProject, type Account } from "../support/service.ts";
import { bubble, openApp } from "../support/app.ts";

const kOutageMs = 15_000;

// How many stored messages of the project carry this text.
async function storedCount(who: Account, projectId: string, text: string): Promise<number> {
  const res = await call(who.token, "GET", `/api/projects/${projectId}/messages?limit=200`);
  expect(res.status).toBe(200);
  return (res.body.data as Array<{ text: string }>).filter((m) => m.text === text).length;
}

async function serviceUp(): Promise<boolean> {
  return fetch(`${apiUrl()}/__devserver/health`).then(
    (res) => res.ok,
    () => false,
  );
}

async function send(page: Page, text: string): Promise<void> {
  const field = page.getByRole("textbox", { name: "Message" });
  await field.fill(text);
  // Enter is not taken within the composer's cooldown after the last send.
  await expect(page.getByRole("button", { name: "Send message" })).toBeEnabled();
  await field.press("Enter");
  // The composer hands the message over and is cleared at once.
  await expect(field).toHaveValue("");
}

test("a message sent while the service is stopped waits, then is sent once by itself when it is back", async ({ browser }) => {
  test.setTimeout(150_000);
  const ann = await account("ann");
  const bob = await account("bob");
  const projectId = await sharedProject(ann, bob, "Outage room");
  const annContext = await isolatedContext(browser);
  const bobContext = await isolatedContext(browser);
  try {
    const annPage = await openApp(annContext, ann, `/app#chat/${projectId}`);
    const bobPage = await openApp(bobContext, bob, `/app#chat/${projectId}`);

    const stopped = await call(null, "POST", "/__devserver/outage", { ms: kOutageMs });
    expect(stopped.status).toBe(200);
    const text = "Is the build green after the outage?";
    await send(annPage, text);
    const mine = bubble(annPage, text);
    await expect(mine).toHaveAttribute("data-status", "sending");
    await expect(mine).toContainText("Waiting for connection…");
    await expect(mine.getByRole("button", { name: "Retry" })).toHaveCount(0);

    // Back after the outage: stored once, seen once by the other member.
    await expect(mine).not.toHaveAttribute("data-status", "sending", { timeout: kOutageMs + 30_000 });
    await expect(mine).toHaveAttribute("data-status", /^(sent|done)$/);
    await expect(mine).not.toContainText("Waiting for connection…");
    await expect(bubble(bobPage, text)).toHaveCount(1, { timeout: 60_000 });
    expect(await storedCount(ann, projectId, text)).toBe(1);
    await expect(bubble(annPage, text)).toHaveCount(1);
  } finally {
    await expect.poll(serviceUp, { timeout: kOutageMs + 10_000 }).toBe(true);
    await annContext.close();
    await bobContext.close();
  }
});

test("a failed message offers Retry, keeps it across a reload, and a retry of one the service already stored does not store it again", async ({ browser }) => {
  test.setTimeout(90_000);
  const ann = await account("ann");
  const bob = await account("bob");
  const projectId = await sharedProject(ann, bob, "Lost replies");
  // Ann's page hears nothing from the realtime service, so only her own
  // tries can tell her what became of a message.
  const annContext = await isolatedContext(browser);
  await annContext.routeWebSocket(/^wss?:\/\//, (ws) => ws.close());
  const bobContext = await isolatedContext(browser);
  try {
    const annPage = await openApp(annContext, ann, `/app#chat/${projectId}`);
    const bobPage = await openApp(bobContext, bob, `/app#chat/${projectId}`);

    // Each message's first try is answered as the test says; later tries reach the service.
    const firstTry = new Map<string, (route: Route) => Promise<void>>();
    await annPage.route(`**/api/projects/${projectId}/messages`, async (route) => {
      const body = route.request().postDataJSON() as { text?: string } | null;
      const handle = route.request().method() === "POST" && body?.text ? firstTry.get(body.text) : undefined;
      if (!handle) return route.continue();
      firstTry.delete(body!.text!);
      return handle(route);
    });

    // Refused without being stored: "Not sent", with Retry, even after a reload.
    const refused = "Refused the first time";
    firstTry.set(refused, (route) => route.fulfill({ status: 503, contentType: "application/json", body: JSON.stringify({ error: "Service unavailable" }) }));
    await send(annPage, refused);
    await expect(bubble(annPage, refused)).toHaveAttribute("data-status", "error");
    await expect(bubble(annPage, refused)).toContainText("Not sent");
    await annPage.reload();
    const kept = bubble(annPage, refused);
    await expect(kept).toHaveAttribute("data-status", "error");
    expect(await storedCount(ann, projectId, refused)).toBe(0);
    await kept.getByRole("button", { name: "Retry" }).click();
    await expect(kept).toHaveAttribute("data-status", "sent");
    expect(await storedCount(ann, projectId, refused)).toBe(1);

    // Stored, but the reply is replaced by an error: Retry finds it stored.
    const stored = "Stored, but the reply said otherwise";
    firstTry.set(stored, async (route) => {
      await route.fetch();
      await route.fulfill({ status: 502, contentType: "text/plain", body: "Bad gateway" });
    });
    await send(annPage, stored);
    const storedBubble = bubble(annPage, stored);
    await expect(storedBubble).toHaveAttribute("data-status", "error");
    await expect(bubble(bobPage, stored)).toHaveCount(1);
    await storedBubble.getByRole("button", { name: "Retry" }).click();
    await expect(storedBubble).toHaveAttribute("data-status", "sent");
    expect(await storedCount(ann, projectId, stored)).toBe(1);

    // Stored, but the reply never comes back: sent again by itself, stored once.
    const lost = "Stored, and the reply was lost";
    firstTry.set(lost, async (route) => {
      await route.fetch();
      await route.abort("connectionreset");
    });
    await send(annPage, lost);
    const lostBubble = bubble(annPage, lost);
    await expect(lostBubble).toHaveAttribute("data-status", "sent");
    expect(await storedCount(ann, projectId, lost)).toBe(1);

    // The other member saw each message once.
    for (const text of [refused, stored, lost]) await expect(bubble(bobPage, text)).toHaveCount(1);
    await expect(bubble(annPage, "Stored")).toHaveCount(2);
  } finally {
    await annContext.close();
    await bobContext.close();
  }
});
