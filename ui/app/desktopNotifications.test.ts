import { describe, expect, it, vi } from "vitest";
import { asDesktop, fakeHost } from "../test/fakeHost.ts";
import type { Task } from "../tasks/taskTypes.ts";

const loadApp = () =>
  Promise.all([import("./desktopNotifications.ts"), import("../agents/trustStore.ts"), import("../agents/runFailures.ts"), import("../tasks/taskStore.ts"), import("../agents/localAgentsStore.ts"), import("../chat/contactsStore.ts"), import("../platform/notificationSetting.ts")]).then(
    ([notifications, trust, failures, tasks, agents, contacts, setting]) => ({ ...notifications, ...trust, ...failures, ...tasks, ...agents, ...contacts, ...setting }),
  );

const task = (id: string, status: Task["status"], extra: Partial<Task> = {}): Task => ({ id, projectId: "p1", title: "Ship the release notes", status, assignedAgentName: "Coder", assignedAgentId: "a1", ...extra }) as Task;

async function world(stored: Record<string, boolean> = {}) {
  const host = fakeHost();
  for (const [k, v] of Object.entries(stored)) host.store.set(k, v);
  const shown: { title: string; body: string; target: string }[] = [];
  host.commands.set("plugin:notification|notify", (a) => void shown.push(a as { title: string; body: string; target: string }));
  const app = await asDesktop(host, loadApp);
  app.contactsStore.setState({ contacts: new Map([["p1", { id: "p1", name: "Launch" } as never]]) });
  app.localAgentsStore.setState({ projects: [{ projectId: "p1", agentName: "Coder", agentId: "a1" } as never] });
  const opened: string[] = [];
  const stop = app.startDesktopNotifications((id) => opened.push(id));
  await vi.waitFor(() => expect(app.notificationSetting.getState().enabled).toBe(stored.desktop_notifications !== false));
  return { host, app, shown, opened, stop };
}

const approval = { id: "r1", projectId: "p1", senderId: "u2", senderName: "bob", agentName: "Coder", text: "please deploy\nwith the key sk-live-123", run: () => {} };

describe("desktop notifications", () => {
  it("notify once per new approval, failed run and finished task of an agent hosted here, with the texts the user sees", async () => {
    const { app, shown, stop } = await world();
    app.trustStore.getState().addPending(approval);
    app.trustStore.getState().addPending({ ...approval, id: "r2", text: "second" });
    app.trustStore.getState().resolvePending("r1");
    app.reportRunFailed({ projectId: "p1", agentName: "Coder", message: "Claude Code is not logged in.\nRun claude login" });
    app.taskStore.getState().loadTasks("p1", [task("t1", "working"), task("t2", "working", { assignedAgentId: "other", assignedAgentName: "Elsewhere" }), task("t3", "completed")]);
    app.taskStore.getState().updateTask("t1", { status: "completed" });
    app.taskStore.getState().updateTask("t2", { status: "completed" });
    app.taskStore.getState().updateTask("t1", { title: "renamed" });
    await vi.waitFor(() => expect(shown).toHaveLength(4));
    expect(shown).toEqual([
      { title: "bob wants to run @Coder on this machine.", body: "In Launch: “please deploy…”", target: "p1" },
      { title: "bob wants to run @Coder on this machine.", body: "In Launch: “second”", target: "p1" },
      { title: "@Coder failed in Launch", body: "Claude Code is not logged in.…", target: "p1" },
      { title: "@Coder finished a task", body: "“Ship the release notes” in Launch", target: "p1" },
    ]);
    stop();
  });

  it("show nothing when turned off in the stored setting", async () => {
    const { app, shown, stop } = await world({ desktop_notifications: false });
    app.trustStore.getState().addPending(approval);
    app.reportRunFailed({ projectId: "p1", agentName: "Coder", message: "boom" });
    await new Promise((r) => setTimeout(r, 20));
    expect(shown).toEqual([]);
    stop();
  });

  it("open the chat of an activated notification, and stop listening when stopped", async () => {
    const { host, opened, stop } = await world();
    await vi.waitFor(() => {
      host.emit("notification-activated", { target: "p1" });
      expect(opened).toEqual(["p1"]);
    });
    stop();
    host.emit("notification-activated", { target: "p1" });
    expect(opened).toEqual(["p1"]);
  });

  it.each([
    ["short", "short"],
    ["first\nsecond", "first…"],
    ["x".repeat(100), "x".repeat(100)],
    ["x".repeat(101), `${"x".repeat(100)}…`],
    ["é".repeat(101), `${"é".repeat(100)}…`],
  ])("excerpt of %j is %j", async (text, cut) => {
    const { excerpt } = await import("./desktopNotifications.ts");
    expect(excerpt(text)).toBe(cut);
  });
});
