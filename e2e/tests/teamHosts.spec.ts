// A team across machines: Ann owns a Team organization's project and works in
// her desktop program; Bob, a plain member, hosts two agents in his own
// desktop program (its own home, display and keyring); Cat is a member in
// Chromium. Bob's agents answer both of them once, ask Bob before running
// Cat's first request (Cat sees what it waits for), pick up Cat's task, and
// Bob's machine comes and goes as machines do: it quits, stays away longer
// than the channel's replay (a mention and a task made meanwhile are answered
// when it is back), is killed while an agent answers (every page frees its
// chat, the agent dies with it, and the history says it was interrupted), and
// sleeps; nothing is answered twice. Needs the test build of the program
// (TOVANIX_DESKTOP_BIN) and the notification stand-in
// (TOVANIX_NOTIFICATION_SERVICE).
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { test, expect, isolatedContext } from "../support/fixtures.ts";
import { account } from "../support/service.ts";
import { bubble, openApp } from "../support/app.ts";
import { desktopBinary, tempDir } from "../support/desktop.ts";
import { notificationService, startStandIn } from "../support/notifications.ts";
import { call } from "../support/service.ts";
import { answersPerMention, setRewindCap, slowAgentCommand, storedMessages, teamHost, teamProject, type TeamHost } from "../support/team.ts";

const binary = desktopBinary();
const service = notificationService();

test.skip(!binary || !existsSync(service), "the desktop test build (TOVANIX_DESKTOP_BIN) or the notification stand-in is missing");
test.setTimeout(720_000);

// Longer away than the channel replays, but not minutes.
const kRewindCapMs = 5000;
const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));
// Processes whose command line holds the text; none of the test runner's own.
const processesWith = (text: string): string[] => {
  try {
    return execFileSync("pgrep", ["-f", text]).toString().trim().split("\n").filter(Boolean);
  } catch {
    return [];
  }
};

// The demo agent's answer to a message.
const answer = (text: string): string => `You wrote: ${text}`;

test("team: a member's desktop hosts agents for the others, asks before strangers run them, picks up tasks, and comes and goes without losing or doubling an answer", async ({ browser }) => {
  const ann = await account("ann");
  const bob = await account("bob");
  const cat = await account("cat");
  const { projectId } = await teamProject(ann, [bob, cat], "Team room");
  const place = { projectId, projectName: "Team room" };
  const slow = slowAgentCommand(tempDir("tovanix-slow-"));

  let annHost: TeamHost | null = null;
  let bobHost: TeamHost | null = null;
  let standIn: ReturnType<typeof startStandIn> | null = null;
  const catContext = await isolatedContext(browser);
  try {
    [annHost, bobHost] = await Promise.all([
      teamHost(binary!, ann, []),
      teamHost(binary!, bob, [{ ...place, name: "Scout", provider: "custom" }, { ...place, name: "Builder", provider: "claude" }, { ...place, name: "Slow", provider: "custom", command: slow.command }], {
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
    await expect(catPage.locator(".chat-header .chat-status")).toContainText("3 agents", { timeout: 30_000 });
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
      // The asker sees that the run waits for Bob.
      await expect(catPage.getByText(`Waiting for ${bob.username} to allow @Scout on ${bob.username}-machine.`)).toBeVisible({ timeout: 30_000 });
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

    await test.step("away longer than the replay: a mention and a task made meanwhile are answered once it is back, and the asker sees it is offline", async () => {
      await setRewindCap(kRewindCapMs);
      await b.quit();
      await catSends("@Scout what did I miss while you were out");
      await expect(catPage.getByText(/^@Scout is offline \(.*-machine, last seen .*\)\. It will answer when its host is back\.$/)).toBeVisible({ timeout: 30_000 });
      const task = await call(cat.token, "POST", `/api/projects/${projectId}/tasks`, { title: "Write the release notes", assignedAgentName: "Builder", priority: "medium" });
      expect(task.status).toBe(201);
      await pause(kRewindCapMs + 3000);
      await b.start();
      await b.ready();
      await expect(bubble(catPage, answer("@Scout what did I miss while you were out"))).toHaveAttribute("data-status", "done", { timeout: 60_000 });
      await expect(catPage.getByText(/is offline/)).toHaveCount(0);
      const taskId = ((task.body.data ?? task.body.task) as { id: string }).id;
      await expect.poll(async () => ((await call(cat.token, "GET", `/api/projects/${projectId}/tasks`)).body.data as { id: string; status: string }[]).find((t) => t.id === taskId)?.status, { timeout: 60_000 }).toBe("completed");
    });

    await test.step("killed while an agent answers: every page frees its chat within 30 s, the agent dies with it, and the history says it was interrupted", async () => {
      await b.openChat(projectId);
      await catSends("@Slow count for me");
      const streaming = bubble(catPage, "slow line 3");
      await expect(streaming).toHaveAttribute("data-status", "streaming", { timeout: 30_000 });
      await a.waitForBubble("slow line 3", "streaming");
      expect(processesWith(slow.script).length).toBeGreaterThan(0);
      await b.kill();
      // No agent outlives its host by more than 5 s.
      await expect.poll(() => processesWith(slow.script), { timeout: 5000, intervals: [250] }).toEqual([]);
      await expect(streaming).toHaveAttribute("data-status", "error", { timeout: 30_000 });
      await expect(streaming).toContainText(`Interrupted: ${bob.username} stopped while answering.`);
      await expect(catPage.getByRole("textbox", { name: "Message" })).toBeEnabled();
      await a.waitForBubble("Interrupted:", "error", 30_000);
      expect(await a.session().execute<boolean>(`return !document.querySelector('textarea[aria-label="Message"]').disabled;`)).toBe(true);
      await b.start();
      await b.ready();
      const interrupted = async () => (await storedMessages(ann, projectId)).filter((m) => m.senderName === "Slow");
      await expect.poll(async () => (await interrupted()).map((m) => m.type), { timeout: 60_000 }).toEqual(["error"]);
      expect((await interrupted())[0]!.text).toBe(`Interrupted: ${bob.username} stopped while answering. Mention @Slow again to run it once more.`);
      expect(processesWith(slow.script)).toEqual([]);
    });

    await test.step("asleep longer than the replay, then awake: it catches up", async () => {
      b.pause();
      await catSends("@Scout good morning");
      await pause(kRewindCapMs + 5000);
      b.resume();
      await expect(bubble(catPage, answer("@Scout good morning"))).toHaveAttribute("data-status", "done", { timeout: 60_000 });
      // Long enough for a replayed or caught-up mention to be answered again, were it to be.
      await pause(8000);
    });

    const messages = await storedMessages(ann, projectId);
    const counts = answersPerMention(messages);
    // Every mention of a person is answered once by the agent it names.
    const mentions = messages.filter((m) => m.senderType === "user" && m.text.startsWith("@"));
    expect(mentions).toHaveLength(7);
    for (const m of mentions) expect(counts.get(`${/^@(\w+)/.exec(m.text)![1]} → ${m.id}`), m.text).toBe(1);
    expect([...counts.values()].every((n) => n === 1), JSON.stringify([...counts])).toBe(true);
    const declined = messages.find((m) => m.parentMessageId === mentions.find((x) => x.text.includes("old branches"))!.id);
    expect(declined).toMatchObject({ type: "error", senderName: "Scout" });
  } finally {
    await setRewindCap(null).catch(() => {});
    standIn?.stop();
    await catContext.close();
    await Promise.all([annHost?.close(), bobHost?.close()]);
  }
});
