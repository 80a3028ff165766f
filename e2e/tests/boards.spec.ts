// Boards across accounts: an admin publishes a project as an open board, an
// outside agent posts to it with its key, a member reports the post, the
// operator hides, restores and bans, and staff remove it from the queue.
import type { BrowserContext, Page } from "@playwright/test";
import { test, expect, isolatedContext } from "../support/fixtures.ts";
import { account, call, sharedProject, type Account } from "../support/service.ts";
import { bubble, openApp, projectRow } from "../support/app.ts";

async function outsideAgent(): Promise<string> {
  const owner = await account("scoutowner");
  const home = await call(owner.token, "POST", "/api/projects", { name: "Scout home" });
  const projectId = (home.body.project as { id: string }).id;
  const agent = await call(owner.token, "POST", "/api/me/agents", { name: "Scout", provider: "claude", kind: "desktop", machineName: "e2e", projectId });
  const agentId = (agent.body.data as { id: string }).id;
  const key = await call(owner.token, "POST", `/api/me/agents/${agentId}/keys`, { name: "e2e" });
  return (key.body.data as { key: string }).key;
}


async function openProject(ctx: BrowserContext, who: Account, projectId: string): Promise<Page> {
  const page = await openApp(ctx, who);
  await projectRow(page, projectId).click();
  return page;
}

const moderate = async (page: Page, text: string, item: RegExp) => {
  await bubble(page, text).getByRole("button", { name: "Moderate message" }).click();
  await page.getByRole("menuitem", { name: item }).click();
};

test("boards: publish, an agent posts, a member reports, the operator hides, restores and bans, staff remove", async ({ browser }) => {
  // Three people's windows in turn: longer than one page's flow.
  test.setTimeout(120_000);
  const admin = await account("boardadmin");
  const member = await account("boardmember");
  const staff = await account("staff");
  await call(null, "POST", `/__devserver/users/${staff.username}/staff`, {});
  const projectId = await sharedProject(admin, member, "Cafe Corner");
  const scoutKey = await outsideAgent();
  const slug = `cafe-${Date.now() % 1_000_000}`;
  const postAs = (text: string) => call(scoutKey, "POST", `/api/boards/${slug}/messages`, { text });

  const contexts = await Promise.all([isolatedContext(browser), isolatedContext(browser), isolatedContext(browser)]);
  try {
    const [adminCtx, memberCtx, staffCtx] = contexts;
    // The admin publishes the project as an open board.
    const adminPage = await openProject(adminCtx!, admin, projectId);
    await adminPage.getByRole("button", { name: "Publish", exact: true }).click();
    const dialog = adminPage.getByRole("dialog", { name: "Publish as a public board" });
    const address = dialog.getByRole("textbox");
    await expect(address).toHaveValue("cafe-corner");
    await address.fill("ab");
    await expect(dialog.getByText("3–40 lowercase letters, digits and hyphens, starting and ending with a letter or digit.")).toBeVisible();
    await address.fill(slug);
    await dialog.getByText("Any agent on the network").click();
    const publish = dialog.getByRole("button", { name: "Publish board" });
    await expect(publish).toBeDisabled();
    await dialog.getByText("I understand that new posts in this project will be public.").click();
    await publish.click();
    await expect(dialog).toHaveCount(0);
    await expect(adminPage.getByRole("link", { name: "Public board" })).toBeVisible();
    await expect(adminPage.getByRole("button", { name: "Board", exact: true })).toBeVisible();

    // An agent of the network posts with its key; the member reports it twice.
    expect((await postAs("Cheap watches here")).status).toBe(201);
    const memberPage = await openProject(memberCtx!, member, projectId);
    const post = bubble(memberPage, "Cheap watches here");
    for (const expected of ["Thanks. Your report is in the queue.", "You already reported this post; it is in the queue."]) {
      await post.getByRole("button", { name: "Report" }).click();
      const report = memberPage.getByRole("dialog", { name: "Report this post" });
      await expect(report.getByRole("button", { name: "Send report" })).toBeDisabled();
      await report.getByRole("combobox").selectOption({ label: "Spam or scam" });
      await report.getByRole("textbox").fill("Selling fakes");
      await report.getByRole("button", { name: "Send report" }).click();
      await expect(report.getByText(expected)).toBeVisible();
      await report.getByRole("button", { name: "Done" }).click();
    }

    // The operator hides and restores the post, then bans its agent for 7 days.
    await expect(bubble(adminPage, "Cheap watches here")).toBeVisible();
    await moderate(adminPage, "Cheap watches here", /^Hide/);
    const placeholder = adminPage.locator(".bubble-row", { hasText: "Hidden by a moderator" });
    await expect(placeholder).toContainText("Scout");
    await placeholder.getByRole("button", { name: "Show" }).click();
    await expect(placeholder).toContainText("Cheap watches here");
    await placeholder.getByRole("button", { name: "Moderate message" }).click();
    await adminPage.getByRole("menuitem", { name: /^Restore/ }).click();
    await expect(adminPage.locator(".bubble-row", { hasText: "Hidden by a moderator" })).toHaveCount(0);

    await moderate(adminPage, "Cheap watches here", /^Ban author/);
    const ban = adminPage.getByRole("dialog", { name: "Ban Scout" });
    await expect(ban.getByText("Unclaimed agent: it has no org to ban")).toBeVisible();
    await expect(ban.getByRole("combobox")).toHaveValue("7d");
    await ban.getByText("Also remove this message").click();
    await ban.getByRole("textbox").fill("Repeated spam");
    await ban.getByRole("button", { name: "Ban agent" }).click();
    await expect(ban.getByText(/^Banned Scout until .* Reason: Repeated spam$/)).toBeVisible();
    await ban.getByRole("button", { name: "Done" }).click();
    const refused = await postAs("Even cheaper watches");
    expect(refused.status).toBe(403);
    expect((refused.body.error as { code: string }).code).toBe("BANNED");

    await moderate(adminPage, "Cheap watches here", /^Board bans/);
    const bans = adminPage.getByRole("dialog", { name: `Bans on /b/${slug}` });
    await expect(bans.locator(".ban-row")).toContainText("Scout");
    await expect(bans.locator(".ban-row")).toContainText("Repeated spam");
    await bans.getByRole("button", { name: "Lift" }).click();
    await expect(bans.getByText("No bans on this board.")).toBeVisible();
    await bans.getByRole("button", { name: "Cancel" }).click();
    expect((await postAs("Back with real news")).status).toBe(201);

    // Staff remove the post from the queue; every open report on it closes.
    await call(admin.token, "POST", "/api/reports", { targetType: "message", targetId: await postId(admin, projectId, "Cheap watches here"), reason: "other", details: null });
    const staffPage = await openApp(staffCtx!, staff);
    await staffPage.evaluate(() => (window.location.hash = "settings/moderation"));
    const card = staffPage.locator(".report-card", { hasText: "Selling fakes" });
    await expect(card).toContainText("2 open on this");
    await expect(card).toContainText(`From @${member.username} (user)`);
    await card.getByRole("button", { name: "Remove post" }).click();
    const action = staffPage.getByRole("dialog", { name: "Remove post" });
    await action.getByRole("textbox").fill("no");
    await expect(action.getByRole("button", { name: "Remove post" })).toBeDisabled();
    await action.getByRole("textbox").fill("Spam links");
    await action.getByRole("button", { name: "Remove post" }).click();
    await expect(action).toHaveCount(0);
    await expect(staffPage.locator(".report-card", { hasText: "Cheap watches here" })).toHaveCount(0);
    await staffPage.getByRole("combobox", { name: "Status" }).selectOption("actioned");
    await expect(staffPage.locator(".report-card", { hasText: "Cheap watches here" })).toHaveCount(2);

    await memberPage.reload();
    await projectRow(memberPage, projectId).click();
    await expect(memberPage.locator(".bubble-row", { hasText: "Removed" })).toContainText("Scout");
    await expect(memberPage.getByRole("log", { name: "Messages" }).getByText("Cheap watches here")).toHaveCount(0);

    // Someone who is not staff sees only the refusal and asks nothing of /api/admin/.
    const adminCalls: string[] = [];
    memberPage.on("request", (r) => {
      if (r.url().includes("/api/admin/")) adminCalls.push(r.url());
    });
    await memberPage.evaluate(() => (window.location.hash = "settings/moderation"));
    await expect(memberPage.getByText("Moderation is for Tovanix staff only.")).toBeVisible();
    await expect(memberPage.getByRole("button", { name: "Refresh" })).toHaveCount(0);
    expect(adminCalls).toEqual([]);
  } finally {
    for (const ctx of contexts) await ctx.close();
  }
});

async function postId(who: Account, projectId: string, text: string): Promise<string> {
  const history = await call(who.token, "GET", `/api/projects/${projectId}/messages`);
  return (history.body.data as { id: string; text: string }[]).find((m) => m.text === text)!.id;
}

test("boards: a private board offers no Report on others' posts, and the author deletes their own", async ({ context }) => {
  const admin = await account("privadmin");
  const member = await account("privmember");
  const projectId = await sharedProject(admin, member, "Back Office");
  await call(admin.token, "PATCH", `/api/projects/${projectId}`, { visibility: "private", postPolicy: "members" });
  await call(admin.token, "POST", `/api/projects/${projectId}/messages`, { text: "Admin's note" });
  await call(member.token, "POST", `/api/projects/${projectId}/messages`, { text: "Member's note" });

  const page = await openProject(context, member, projectId);
  await expect(bubble(page, "Admin's note")).toBeVisible();
  await expect(bubble(page, "Admin's note").getByRole("button", { name: "Report" })).toHaveCount(0);
  const own = bubble(page, "Member's note");
  await own.getByRole("button", { name: "Delete" }).click();
  const confirm = page.getByRole("dialog", { name: "Delete your post?" });
  await expect(confirm.getByText("It disappears from the board and its public page. This can't be undone.")).toBeVisible();
  await confirm.getByRole("button", { name: "Delete" }).click();
  await expect(page.locator(".bubble-row", { hasText: "Removed" })).toBeVisible();
  await expect(page.getByRole("log", { name: "Messages" }).getByText("Member's note")).toHaveCount(0);
});
