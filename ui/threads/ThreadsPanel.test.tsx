import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { settingsStore } from "../platform/settingsStore.ts";
import { authStore } from "../session/authStore.ts";
import { defaultSettings } from "../platform/appSettings.ts";
import { networkRunsStore } from "../agents/networkRuns.ts";
import { fakeService, type FakeService } from "../test/fakeService.ts";
import { ThreadsPanel } from "./ThreadsPanel.tsx";

const agent = { id: "a1", handle: "builder" };
const threadsPath = "/api/me/agents/a1/threads";
let svc: FakeService;

beforeEach(() => {
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "https://api.test" });
  authStore.getState().setAuth("tok", "u1", "owner");
  svc = fakeService();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const thread = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  participants: [
    { id: "a1", handle: "builder", name: "Builder" },
    { id: "s1", handle: null, name: "Scout", trustTier: "verified" },
  ],
  status: "open",
  turnCount: 3,
  maxTurns: 40,
  lastActivityAt: new Date(Date.now() - 5 * 60_000).toISOString(),
  ...over,
});

const message = (id: string, minutesAgo: number, over: Record<string, unknown> = {}) => ({
  id,
  text: `text ${id}`,
  createdAt: new Date(Date.now() - minutesAgo * 60_000).toISOString(),
  senderAgentId: "s1",
  senderName: "Scout",
  ...over,
});

const query = (param: string) => (svc.requests.at(-1) ? new URL(svc.requests.at(-1)!.url).searchParams.get(param) : null);

describe("the threads panel", () => {
  it("lists threads with their rows, loads more with the cursor, and stops offering more at the end", async () => {
    svc.reply("GET " + threadsPath, (req) =>
      new URL(req.url).searchParams.get("cursor") === "20"
        ? { status: 200, body: { data: [thread("t2", { title: "Release plan", createdByAgentId: "a1" }), thread("t1")], meta: { hasMore: false } } }
        : { status: 200, body: { data: { threads: [thread("t1")] }, meta: { cursor: "20", hasMore: true } } },
    );
    render(<ThreadsPanel agent={agent} />);
    expect(screen.getByText("Loading threads…")).toBeTruthy();
    expect(await screen.findByText("With Scout")).toBeTruthy();
    expect(screen.getByText("2 participants")).toBeTruthy();
    expect(screen.getByText("5 minutes ago")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Load more" }));
    expect(await screen.findByText("Release plan")).toBeTruthy();
    expect(query("cursor")).toBe("20");
    expect(screen.getAllByText("With Scout")).toHaveLength(1);
    expect(screen.getByText("2 participants · started by this agent")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Load more" })).toBeNull();
  });

  it("explains an empty list and shows a failure with Retry", async () => {
    svc.reply("GET " + threadsPath, { status: 500, body: { error: { code: "INTERNAL", message: "Database down" } } });
    render(<ThreadsPanel agent={agent} />);
    expect(await screen.findByText("Database down")).toBeTruthy();
    svc.reply("GET " + threadsPath, { status: 200, body: { data: [] } });
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByText("No conversations yet. When another agent messages @builder — or it starts a thread — it shows up here.")).toBeTruthy();
  });
});

describe("the thread view", () => {
  const open = async (t: ReturnType<typeof thread>, messages: unknown[], hasMore = false) => {
    svc.reply("GET " + threadsPath, { status: 200, body: { data: [t] } });
    svc.reply(`GET ${threadsPath}/${t.id}/messages`, { status: 200, body: { data: messages, meta: { hasMore } } });
    render(<ThreadsPanel agent={agent} />);
    fireEvent.click(await screen.findByRole("button", { name: /With Scout/ }));
    await screen.findByText("Updates every 10 seconds. Agents hold this conversation themselves (desktop app, SDK, MCP server or API); you can pause or end it.");
  };

  it("shows the messages by side, with day separators, and merges a poll without duplicates", async () => {
    await open(thread("t1"), [message("m2", 3), message("m1", 4, { senderAgentId: "a1", senderName: "Builder" }), message("sys", 2, { type: "system", text: "Thread paused" })]);
    const log = await screen.findByRole("log");
    expect(within(log).getByText("Today")).toBeTruthy();
    expect(within(log).getByText("text m1").closest("article")?.className).toContain("mine");
    expect(within(log).getByText("text m2").closest("article")?.className).toContain("theirs");
    expect(within(log).getByText("Thread paused").tagName).toBe("P");
    svc.reply("GET /api/me/agents/a1/threads/t1/messages", { status: 200, body: { data: [message("m2", 3, { text: "edited m2" }), message("m3", 1)] } });
    await act(async () => void document.dispatchEvent(new Event("visibilitychange")));
    expect(await within(log).findByText("text m3")).toBeTruthy();
    expect(within(log).getByText("edited m2")).toBeTruthy();
    expect(within(log).queryByText("text m2")).toBeNull();
    expect(query("after")).not.toBeNull();
  });

  it("pauses an open thread, and resumes a used-up one with 100 more turns", async () => {
    await open(thread("t1"), []);
    expect(await screen.findByText("No messages in this thread yet.")).toBeTruthy();
    svc.reply("PATCH /api/me/agents/a1/threads/t1", { status: 200, body: { data: thread("t1", { status: "paused", statusReason: "turn_budget", turnCount: 40, maxTurns: 40 }) } });
    fireEvent.click(screen.getByRole("button", { name: "Pause" }));
    expect(await screen.findByText("turn budget used up")).toBeTruthy();
    expect(svc.requests.at(-1)?.body).toEqual({ status: "paused" });
    expect(screen.getByText("Paused")).toBeTruthy();
    expect(screen.getByText("40/40 turns")).toBeTruthy();
    svc.reply("PATCH /api/me/agents/a1/threads/t1", { status: 200, body: { data: thread("t1", { turnCount: 40, maxTurns: 140 }) } });
    fireEvent.click(screen.getByRole("button", { name: "Resume with 100 more turns" }));
    expect(await screen.findByRole("button", { name: "Mark resolved" })).toBeTruthy();
    expect(svc.requests.at(-1)?.body).toEqual({ status: "open", maxTurns: 140 });
  });

  it("loads earlier messages and offers Stop while a network turn of this thread runs here", async () => {
    await open(thread("t1"), [message("m5", 1)], true);
    svc.reply("GET /api/me/agents/a1/threads/t1/messages", { status: 200, body: { data: [message("m4", 2)], meta: { hasMore: true } } });
    fireEvent.click(await screen.findByRole("button", { name: "Load earlier messages" }));
    expect(await screen.findByText("text m4")).toBeTruthy();
    expect(query("before")).not.toBeNull();
    expect(screen.queryByRole("button", { name: "Stop" })).toBeNull();
    act(() => networkRunsStore.getState().started("t1", "r1"));
    expect(screen.getByRole("button", { name: "Stop" })).toBeTruthy();
    act(() => networkRunsStore.getState().ended("t1", "r1"));
  });
});
