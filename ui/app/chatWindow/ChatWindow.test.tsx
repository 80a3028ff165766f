import { beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { fakeService, type FakeService } from "../../test/fakeService.ts";
import { localAgent } from "../../test/localAgent.ts";
import { authStore } from "../../session/authStore.ts";
import { settingsStore } from "../../platform/settingsStore.ts";
import { defaultSettings } from "../../platform/appSettings.ts";
import { contactFromServer, contactsStore, type ProjectContact } from "../../chat/contactsStore.ts";
import { messagesStore } from "../../chat/messagesStore.ts";
import type { ChatMessage } from "../../chat/chatTypes.ts";
import { localAgentsStore } from "../../agents/localAgentsStore.ts";
import { localTurnsStore } from "../../agents/localTurns.ts";
import { ChatWindow } from "./ChatWindow.tsx";

let svc: FakeService;

function project(over: Partial<ProjectContact> = {}): void {
  const p = { ...contactFromServer({ id: "p1", name: "Apollo", role: "admin", ownerId: "u1" }, undefined), ...over };
  contactsStore.setState({ contacts: new Map([["p1", p]]) });
}

const message = (id: string, over: Partial<ChatMessage> = {}): ChatMessage => ({
  id,
  conversationId: "p1",
  sender: "them",
  senderName: "bob",
  text: `text ${id}`,
  timestamp: "2026-01-01T10:00:00Z",
  status: "done",
  ...over,
});

const show = () => render(<ChatWindow projectId="p1" narrow={false} selectCount={0} />);

beforeEach(() => {
  // jsdom lays nothing out: give the message list a viewport to draw rows in.
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(2000);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(800);
  svc = fakeService();
  svc.reply("GET /api/projects/p1/messages", { status: 200, body: { messages: [] } });
  svc.reply("GET /api/projects/p1/members", {
    status: 200,
    body: { members: [{ userId: "u1", username: "ann", role: "admin" }, { userId: "u2", username: "bob", role: "member" }] },
  });
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "https://api.test" });
  authStore.getState().setAuth("tok", "u1", "ann");
  messagesStore.getState().loadMessages({});
  localAgentsStore.getState().setProjects([]);
  localTurnsStore.setState({ running: new Set() });
  project();
});

describe("the chat window", () => {
  it("shows \"Loading history...\" over the cached messages until the stored ones join them", async () => {
    messagesStore.getState().loadMessages({ p1: [message("c1", { timestamp: "2026-01-01T09:00:00Z" })] });
    let answer: (r: Response) => void = () => undefined;
    const serviceFetch = globalThis.fetch;
    vi.stubGlobal("fetch", (input: string, init?: RequestInit) =>
      new URL(input).pathname === "/api/projects/p1/messages" ? new Promise<Response>((resolve) => (answer = resolve)) : serviceFetch(input, init),
    );
    show();
    expect(screen.getByText("Loading history...")).toBeInTheDocument();
    expect(screen.getByText("text c1")).toBeInTheDocument();
    const stored = { id: "s1", projectId: "p1", senderType: "user", senderId: "u2", senderName: "bob", type: "message", text: "from the service", createdAt: "2026-01-01T10:00:00Z" };
    answer(new Response(JSON.stringify({ data: [stored] }), { status: 200, headers: { "Content-Type": "application/json" } }));
    expect(await screen.findByText("from the service")).toBeInTheDocument();
    expect(screen.queryByText("Loading history...")).not.toBeInTheDocument();
    expect(screen.getByText("text c1")).toBeInTheDocument();
  });

  it("shows the live status and the no-agents guide of an empty chat", async () => {
    project({ isOnline: true, onlineMemberCount: 3, onlineAgents: [] });
    show();
    expect(screen.getByText("3 members online")).toBeInTheDocument();
    expect(screen.getByText(/No agents connected to this project\. Connect one to start getting responses\./)).toBeInTheDocument();
    expect(await screen.findByRole("heading", { name: "No agents in this project yet" })).toBeInTheDocument();
  });

  it("opens the connect-an-agent dialog from the banner, the guide and the header when the window is given one", async () => {
    const connect = vi.fn();
    render(<ChatWindow projectId="p1" narrow={false} selectCount={0} onConnect={connect} />);
    await userEvent.click(screen.getByRole("button", { name: "Connect an agent →" }));
    await userEvent.click(await screen.findByRole("button", { name: /Headless CLI/ }));
    await userEvent.click(screen.getByRole("button", { name: /Desktop App/ }));
    await userEvent.click(screen.getByTitle("Connect an agent"));
    expect(connect.mock.calls).toEqual(Array(4).fill(["p1", "Apollo"]));
    expect(screen.queryByRole("complementary", { name: "Project info" })).not.toBeInTheDocument();
  });

  it.each([
    ["Apollo", `--agent-name "Apollo-agent" --anthropic-key 'YOUR_API_KEY' --projects "p1"`],
    ["", `--agent-name "MyAgent" --anthropic-key 'YOUR_API_KEY' --projects "p1"`],
  ])("without a connect dialog, the banner opens the headless section with its command (project %j)", async (name, command) => {
    project({ name });
    show();
    await userEvent.click(screen.getByRole("button", { name: "Connect an agent →" }));
    const panel = screen.getByRole("complementary", { name: "Project info" });
    const section = within(panel).getByText("Connect Headless Agent").closest("details")!;
    expect(section).toHaveAttribute("open");
    expect(within(section).getByText(`npx @tovanix/sdk --username ann --password 'YOUR_PASSWORD' ${command}`)).toBeInTheDocument();
  });

  it("renames the project from the information panel, and sends nothing for an unchanged name", async () => {
    svc.reply("PATCH /api/projects/p1", { status: 200, body: { ok: true } });
    show();
    await userEvent.click(screen.getByRole("button", { name: "Project info" }));
    const panel = screen.getByRole("complementary", { name: "Project info" });
    expect(await within(panel).findByText("creator")).toBeInTheDocument();
    expect(within(panel).getByRole("heading", { name: "Members (2)" })).toBeInTheDocument();
    await userEvent.click(within(panel).getByTitle("Rename project"));
    await userEvent.click(within(panel).getByRole("button", { name: "Save" }));
    expect(svc.requests.filter((r) => r.method === "PATCH")).toEqual([]);
    await userEvent.click(within(panel).getByTitle("Rename project"));
    const name = within(panel).getByLabelText("Project name");
    await userEvent.clear(name);
    await userEvent.type(name, "  Zeus {Enter}");
    expect(await within(panel).findByRole("heading", { name: "Zeus" })).toBeInTheDocument();
    expect(svc.requests.find((r) => r.method === "PATCH")?.body).toEqual({ name: "Zeus", description: null });
    expect(contactsStore.getState().contacts.get("p1")?.name).toBe("Zeus");
  });

  it.each([
    { name: "a success", reply: { status: 201, body: { member: { userId: "u3", username: "Cleo", role: "member" } } }, text: "Added Cleo" },
    { name: "a refusal", reply: { status: 404, body: { error: { code: "NOT_FOUND", message: "User not found" } } }, text: "User not found" },
  ])("adds a member and reports $name", async ({ reply, text }) => {
    svc.reply("POST /api/projects/p1/members", reply);
    show();
    await userEvent.click(screen.getByRole("button", { name: "Project info" }));
    await userEvent.type(screen.getByLabelText("Add by username"), " cleo {Enter}");
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(svc.requests.find((r) => r.method === "POST")?.body).toEqual({ username: "cleo" });
  });

  it("clears the local history and the agents' sessions after confirming", async () => {
    messagesStore.getState().loadMessages({ p1: [message("m1")] });
    localAgentsStore.getState().setProjects([localAgent({ agentName: "Coder", currentSessionId: "s-1" }), localAgent({ projectId: "p2", agentName: "Other", currentSessionId: "s-2" })]);
    show();
    await userEvent.click(screen.getByTitle("Clear chat history"));
    const dialog = screen.getByRole("dialog", { name: "Clear chat history" });
    expect(within(dialog).getByText("Clear chat history for this project?")).toBeInTheDocument();
    await userEvent.click(within(dialog).getByRole("button", { name: "Clear" }));
    expect(messagesStore.getState().messages.p1 ?? []).toEqual([]);
    expect(localAgentsStore.getState().projects.map((a) => a.currentSessionId)).toEqual([undefined, "s-2"]);
  });

  it("disables the composer while another's reply streams, and offers Stop only on a reply written here", async () => {
    messagesStore.getState().loadMessages({ p1: [message("m1", { sender: "me" }), message("r1", { text: "partial", status: "streaming" }), message("r2", { text: "far", status: "streaming" })] });
    localTurnsStore.getState().started("r1");
    show();
    expect(await screen.findByText("partial")).toBeInTheDocument();
    expect(screen.getByPlaceholderText("Type a message...")).toBeDisabled();
    const stops = screen.getAllByText("Stop");
    expect(stops).toHaveLength(1);
    expect(stops[0]!.closest("[data-message-id]")).toHaveAttribute("data-message-id", "r1");
  });

});
