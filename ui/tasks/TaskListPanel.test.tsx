import { beforeEach, describe, expect, it } from "vitest";
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { fakeService, type FakeService } from "../test/fakeService.ts";
import { authStore } from "../session/authStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { defaultSettings } from "../platform/appSettings.ts";
import TaskListPanel from "./TaskListPanel.tsx";
import { taskStore } from "./taskStore.ts";
import { task } from "./taskFakes.ts";

const base = "http://127.0.0.1:9";
let service: FakeService;

beforeEach(() => {
  service = fakeService();
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: base });
  authStore.getState().setAuth("tok", "me", "me");
  taskStore.setState({ tasks: {} });
});

const list = [
  task("a", { title: "Write docs", status: "completed" }),
  task("b", { title: "Old idea", status: "cancelled" }),
  task("c", { title: "Fix bug", status: "working", assignedAgentName: "Coder" }),
];

describe("the Tasks tab", () => {
  it("filters by state; a cancelled task shows only under All", async () => {
    service.reply("GET /api/projects/p1/tasks", { status: 200, body: { data: list, meta: { hasMore: false } } });
    render(<TaskListPanel projectId="p1" />);
    expect(await screen.findByRole("button", { name: /^Write docs/ })).toBeInTheDocument();
    const chips = screen.getByRole("group", { name: "Filter tasks" });
    expect(within(chips).getAllByRole("button").map((b) => b.textContent)).toEqual(["All", "Submitted", "Working", "Needs Input", "Done", "Failed"]);
    await userEvent.click(within(chips).getByRole("button", { name: "Done" }));
    expect(screen.getByRole("button", { name: /^Write docs/ })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /^Old idea/ })).toBeNull();
    expect(screen.queryByRole("button", { name: /^Fix bug/ })).toBeNull();
    await userEvent.click(within(chips).getByRole("button", { name: "Failed" }));
    expect(screen.getByText("No tasks yet")).toBeInTheDocument();
    await userEvent.click(within(chips).getByRole("button", { name: "All" }));
    expect(screen.getByRole("button", { name: /^Old idea/ })).toBeInTheDocument();
  });

  it("empties the list when the service refuses it", async () => {
    taskStore.getState().loadTasks("p1", list);
    service.reply("GET /api/projects/p1/tasks", { status: 403, body: { error: "Forbidden" } });
    render(<TaskListPanel projectId="p1" />);
    expect(await screen.findByText("Create one to get started")).toBeInTheDocument();
  });

  it("creates a task from a message's request and waits for the service's event to list it", async () => {
    service.reply("GET /api/projects/p1/tasks", { status: 200, body: { data: [] } });
    service.reply("POST /api/projects/p1/tasks", { status: 201, body: { data: task("n", { title: "From chat" }) } });
    let handled = 0;
    render(<TaskListPanel projectId="p1" request={{ title: "From chat", description: "From chat\nmore", sourceMessageId: "m1" }} onRequestHandled={() => handled++} />);
    expect(screen.getByPlaceholderText("Task title...")).toHaveValue("From chat");
    await userEvent.click(screen.getByRole("button", { name: "Create Task" }));
    await screen.findByText("No tasks yet");
    expect(screen.queryByRole("form", { name: "New Task" })).toBeNull();
    expect(handled).toBe(1);
    expect(service.requests.find((r) => r.method === "POST")?.body).toEqual({ title: "From chat", description: "From chat\nmore", priority: "medium", sourceMessageId: "m1" });
  });
});
