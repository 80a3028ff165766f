// A team across machines: Ann owns a Team organization's project and works in
// her desktop program; Bob, a plain member, hosts two agents in his own
// desktop program (its own home, display and keyring); Cat is a member in
// Chromium. Bob's agents answer both of them once, ask Bob before running
// Cat's first request, pick up Cat's task, and after Bob's program quits and
// comes back they answer what was asked meanwhile, and nothing twice. Needs
// the test build of the program (TOVANIX_DESKTOP_BIN) and the notification
// stand-in (TOVANIX_NOTIFICATION_SERVICE).
import { existsSync } from "node:fs";
import { test, expect, isolatedContext } from "../support/fixtures.ts";
import { account } from "../support/service.ts";
import { bubble, openApp } from "../support/app.ts";
import { desktopBinary } from "../support/desktop.ts";
import { notificationService, startStandIn } from "../support/notifications.ts";
import { answersPerMention, storedMessages, teamHost, teamProject, type TeamHost } from "../support/team.ts";

const binary = desktopBinary();
const service = notificationService();

test.skip(!binary || !existsSync(service), "the desktop test build (TOVANIX_DESKTOP_BIN) or the notification stand-in is missing");
test.setTimeout(480_000);

// The demo agent's answer to a message.
const answer = (text: string): string => `You wrote: ${text}`;

test("team: a member's desktop hosts agents for the others, asks before strangers run them, picks up tasks, and comes back after quitting without answering twice", async ({ browser }) => {
  const ann = await account("ann");
  const bob = await account("bob");
  const cat = await account("cat");
  const { projectId } = await teamProject(ann, [bob, cat], "Team room");
  const place = { projectId, projectName: "Team room" };

  let annHost: TeamHost | null = null;
  let bobHost: TeamHost | null = null;
  let standIn: ReturnType<typeof startStandIn> | null = null;
  const catContext = await isolatedContext(browser);
  try {
    [annHost, bobHost] = await Promise.all([
      teamHost(binary!, ann, []),
      teamHost(binary!, bob, [{ ...place, name: "Scout", provider: "custom" }, { ...place, name: "Builder", provider: "claude" }], {
        trusted: { [projectId]: [ann.userId] },
      }),
    ]);
    const a = annHost;
    const b = bobHost;
    const notices = startStandIn(service, b.session().busAddress);
    standIn = notices;
    await Promise.all([a.ready(), b.ready(), notices.ready]);
    await Promise.all([a.openChat(projectId), b.openChat(projectId)]);
    const catPage = await openApp(catContext, cat, `/app#chat/${projectId}`);
    await expect(catPage.locator(".chat-header .chat-status")).toContainText("2 agents", { timeout: 30_000 });
    const catSends = async (text: string): Promise<void> => {
      const field = catPage.getByRole("textbox", { name: "Message" });
      await expect(field).toBeEnabled({ timeout: 30_000 });
      await field.fill(text);
      await expect(catPage.getByRole("button", { name: "Send message" })).toBeEnabled();
      await field.press("Enter");
      await expect(field).toHaveValue("");
    };
    const seenByAll = async (text: string): Promise<void> => {
      await expect(bubble(catPage, text)).toHaveAttribute("data-status", "done", { timeout: 30_000 });
      await a.waitForBubble(text);
      await b.waitForBubble(text);
    };

    await test.step("the owner's mention, from her desktop, is answered by the member's agent", async () => {
      await a.send("@Scout status of the build, please");
      await seenByAll(answer("@Scout status of the build, please"));
    });

    await test.step("a teammate not yet trusted: the approval card and a notification on the host; Allow runs it", async () => {
      await b.hide();
      await catSends("@Scout can you check the docs");
      await expect.poll(() => notices.shown.map((n) => n.summary), { timeout: 30_000 }).toContain("A teammate wants to run @Scout on this machine.");
      // Bob clicks the notification: his window comes up on the chat with the card.
      notices.invoke(notices.shown.find((n) => n.summary.includes("@Scout"))!.id);
      await b.session().waitFor(`return document.visibilityState === "visible";`, "the window shown again", 15_000);
      await b.answerApproval("Scout", "can you check the docs", "Allow once");
      await seenByAll(answer("@Scout can you check the docs"));
    });

    await test.step("declined, the agent does not run and the asker is told", async () => {
      await catSends("@Scout delete the old branches");
      await b.answerApproval("Scout", "delete the old branches", "No");
      const told = bubble(catPage, `${bob.username} declined this request on their machine`);
      await expect(told).toBeVisible({ timeout: 30_000 });
      await a.waitForBubble(`${bob.username} declined this request`, "error");
      await expect(bubble(catPage, answer("@Scout delete the old branches"))).toHaveCount(0);
    });

    await test.step("a task for an agent on the other machine is picked up there and done, live for its creator", async () => {
      await catPage.getByRole("tab", { name: "Tasks" }).click();
      await catPage.getByRole("button", { name: "+ New", exact: true }).click();
      await catPage.getByPlaceholder("Task title...").fill("Tidy the changelog");
      await catPage.getByLabel("Assign to Agent").selectOption("Builder");
      await catPage.getByRole("button", { name: "Create Task" }).click();
      await b.answerApproval("Builder", "Tidy the changelog", "Always allow this account");
      const card = catPage.locator(".task-card", { hasText: "Tidy the changelog" });
      await expect(card.locator(".state-chip")).toHaveText("Completed", { timeout: 60_000 });
      await catPage.getByRole("tab", { name: "Chat" }).click();
    });

    await test.step("the host quits; a mention made meanwhile is answered once it is back, and nothing earlier again", async () => {
      await b.quit();
      await catSends("@Scout are you there after the restart");
      await expect(bubble(catPage, "@Scout are you there after the restart")).toHaveAttribute("data-status", "done");
      await new Promise((r) => setTimeout(r, 3000));
      await b.start();
      await b.ready();
      await expect(bubble(catPage, answer("@Scout are you there after the restart"))).toHaveAttribute("data-status", "done", { timeout: 60_000 });
      await a.waitForBubble(answer("@Scout are you there after the restart"));
      // Long enough for a replayed mention to have been answered again, were it to be.
      await new Promise((r) => setTimeout(r, 8000));
    });

    const messages = await storedMessages(ann, projectId);
    const counts = answersPerMention(messages);
    const mentions = messages.filter((m) => m.senderType === "user" && m.text.startsWith("@Scout"));
    expect(mentions).toHaveLength(4);
    for (const m of mentions) expect(counts.get(`Scout → ${m.id}`), m.text).toBe(1);
    expect([...counts.values()].every((n) => n === 1), JSON.stringify([...counts])).toBe(true);
    const declined = messages.find((m) => m.parentMessageId === mentions.find((x) => x.text.includes("old branches"))!.id);
    expect(declined).toMatchObject({ type: "error", senderName: "Scout" });
  } finally {
    standIn?.stop();
    await catContext.close();
    await Promise.all([annHost?.close(), bobHost?.close()]);
  }
});
