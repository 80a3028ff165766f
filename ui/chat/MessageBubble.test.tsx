import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { authStore } from "../session/authStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { defaultSettings } from "../platform/appSettings.ts";
import type { AttachmentInfo, ChatMessage } from "./chatTypes.ts";
import { MessageBubble, type MessageBubbleProps } from "./MessageBubble.tsx";
import { clearAttachmentBlobCache } from "./attachmentBlobCache.ts";

const base = "https://api.test";
const at = new Date(2026, 2, 4, 14, 7).toISOString();

function message(over: Partial<ChatMessage> = {}): ChatMessage {
  return { id: "m1", conversationId: "p1", sender: "them", senderName: "Ann", text: "hello there", timestamp: at, status: "done", ...over };
}

function draw(over: Partial<ChatMessage> = {}, props: Partial<MessageBubbleProps> = {}) {
  const handlers = { onReply: vi.fn(), onCreateTask: vi.fn(), onStop: vi.fn() };
  const m = message(over);
  const view = render(<MessageBubble message={m} {...handlers} {...props} />);
  return { m, ...handlers, ...view };
}

const replyButton = () => screen.queryByRole("button", { name: "Reply" });
const taskButton = () => screen.queryByRole("button", { name: "Create task from message" });

let objectUrls: { made: string[]; revoked: string[] };

beforeEach(() => {
  authStore.getState().setAuth("tok", "u1", "ann");
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: base });
  objectUrls = { made: [], revoked: [] };
  clearAttachmentBlobCache();
  URL.createObjectURL = vi.fn(() => {
    const url = `blob:test/${objectUrls.made.length + 1}`;
    objectUrls.made.push(url);
    return url;
  });
  URL.revokeObjectURL = vi.fn((url: string) => void objectUrls.revoked.push(url));
});

afterEach(() => {
  vi.useRealTimers();
});

describe("MessageBubble footer and actions by status and sender", () => {
  it.each<{ name: string; over: Partial<ChatMessage>; mark: string | null; sender: boolean; actions: boolean }>([
    { name: "own message while sending", over: { sender: "me", status: "sending" }, mark: "·", sender: false, actions: false },
    { name: "own message just sent", over: { sender: "me", status: "sent" }, mark: "✓", sender: false, actions: false },
    { name: "own message that failed", over: { sender: "me", status: "error" }, mark: "✗", sender: false, actions: false },
    { name: "own message reloaded from the service", over: { sender: "me", status: "done" }, mark: "✓", sender: false, actions: true },
    { name: "another person's message", over: {}, mark: null, sender: true, actions: true },
    { name: "an agent's finished reply", over: { agentId: "ag1", senderName: "Coder" }, mark: null, sender: true, actions: true },
    { name: "an agent's failed reply", over: { agentId: "ag1", status: "error" }, mark: null, sender: true, actions: false },
    { name: "a received message without text", over: { text: "" }, mark: null, sender: true, actions: false },
  ])("$name", ({ over, mark, sender, actions }) => {
    const { m, container } = draw(over);
    expect(container.querySelector(".bubble-status")?.textContent ?? null).toBe(mark);
    expect(container.querySelector(".bubble-sender")?.textContent ?? null).toBe(sender ? m.senderName : null);
    expect(container.querySelector(".bubble-row")).toHaveClass(m.sender === "me" ? "own" : "other");
    expect(replyButton() !== null).toBe(actions);
    expect(taskButton() !== null).toBe(actions);
    expect(screen.getByText(new Date(at).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" }))).toBeInTheDocument();
  });

  it("the hover buttons hand over the message, each only when its handler is given", async () => {
    const user = userEvent.setup();
    const { m, onReply, onCreateTask, rerender } = draw();
    await user.click(replyButton()!);
    await user.click(taskButton()!);
    expect(onReply).toHaveBeenCalledWith(m);
    expect(onCreateTask).toHaveBeenCalledWith(m);
    rerender(<MessageBubble message={m} onReply={onReply} />);
    expect(replyButton()).toBeInTheDocument();
    expect(taskButton()).toBeNull();
  });

  it("marks plan mode with a badge", () => {
    draw({ executionMode: "plan" });
    expect(screen.getByText("PLAN")).toBeInTheDocument();
  });

  it("quotes the parent of a reply", () => {
    const { container } = draw({ parentMessageId: "m0", parentMessage: { id: "m0", senderName: "Bob", text: "the question" } });
    const parent = container.querySelector(".bubble-parent")!;
    expect(parent.querySelector("strong")?.textContent).toBe("Bob");
    expect(parent).toHaveTextContent("the question");
  });

  it("renders the text as text, code fences as blocks", () => {
    const { container } = draw({ text: "see\n```js\n<b>x</b>\n```" });
    expect(container.querySelector("pre")?.textContent).toBe("<b>x</b>\n");
    expect(container.querySelector("b")).toBeNull();
  });
});

describe("MessageBubble while streaming", () => {
  it("shows only the typing dots before the first text", () => {
    const { container } = draw({ status: "streaming", text: "" });
    expect(screen.getByRole("status", { name: "typing" })).toBeInTheDocument();
    expect(container.querySelector(".bubble-text")).toBeNull();
  });

  it("shows the text so far with the dots after it, and no hover buttons", () => {
    const { container } = draw({ status: "streaming", text: "partial answer" });
    const text = container.querySelector(".bubble-text")!;
    expect(text).toHaveTextContent("partial answer");
    expect(text.querySelector(".typing-dots")).not.toBeNull();
    expect(replyButton()).toBeNull();
  });

  it("offers Stop only on a streaming reply whose caller passes onStop", async () => {
    const user = userEvent.setup();
    const { m, onStop, rerender } = draw({ status: "streaming", text: "slow" });
    await user.click(screen.getByRole("button", { name: "Stop" }));
    expect(onStop).toHaveBeenCalledWith(m);
    rerender(<MessageBubble message={m} />);
    expect(screen.queryByRole("button", { name: "Stop" })).toBeNull();
    rerender(<MessageBubble message={{ ...m, status: "done" }} onStop={onStop} />);
    expect(screen.queryByRole("button", { name: "Stop" })).toBeNull();
  });
});

describe("MessageBubble for an own message that was not sent", () => {
  const retryButton = () => screen.queryByRole("button", { name: "Retry" });
  const deleteButton = () => screen.queryByRole("button", { name: "Delete" });

  it("offers Retry and Delete, by keyboard too, each handing over the message", async () => {
    const user = userEvent.setup();
    const onRetry = vi.fn();
    const onDelete = vi.fn();
    const { m } = draw({ sender: "me", status: "error" }, { onRetry, onDelete });
    expect(screen.getByText("Not sent")).toBeInTheDocument();
    await user.tab();
    expect(retryButton()).toHaveFocus();
    await user.keyboard("{Enter}");
    expect(onRetry).toHaveBeenCalledWith(m);
    await user.tab();
    expect(deleteButton()).toHaveFocus();
    await user.keyboard(" ");
    expect(onDelete).toHaveBeenCalledWith(m);
  });

  it.each<{ name: string; over: Partial<ChatMessage>; waiting: boolean }>([
    { name: "a message being sent", over: { sender: "me", status: "sending" }, waiting: false },
    { name: "a message waiting for the connection", over: { sender: "me", status: "sending", waitingForConnection: true }, waiting: true },
    { name: "a sent message with a stale waiting mark", over: { sender: "me", status: "sent", waitingForConnection: true }, waiting: false },
    { name: "an agent's failed reply", over: { agentId: "ag1", status: "error" }, waiting: false },
    { name: "another person's failed message", over: { status: "error" }, waiting: false },
  ])("offers neither on $name", ({ over, waiting }) => {
    draw(over, { onRetry: vi.fn(), onDelete: vi.fn() });
    expect(retryButton()).toBeNull();
    expect(deleteButton()).toBeNull();
    expect(screen.queryByText("Not sent")).toBeNull();
    expect(screen.queryByText("Waiting for connection…") !== null).toBe(waiting);
  });
});

describe("MessageBubble for moderated messages", () => {
  it.each([
    { status: "removed" as const, label: "Removed" },
    { status: "hidden" as const, label: "Hidden by a moderator" },
  ])("$status: a placeholder with the sender and time, never the text", ({ status, label }) => {
    const { container } = draw({ moderationStatus: status, text: "secret words" });
    expect(container.querySelector(".bubble-moderated")).toHaveTextContent(new RegExp(`^${label} · Ann · `));
    expect(screen.queryByText(/secret words/)).toBeNull();
    expect(replyButton()).toBeNull();
  });
});

describe("MessageBubble attachments", () => {
  const image: AttachmentInfo = { id: "img1", filename: "shot.png", mimeType: "image/png", fileSize: 2048, blobUrl: "p1/x/shot.png" };
  const svg: AttachmentInfo = { id: "svg1", filename: "logo.svg", mimeType: "image/svg+xml", fileSize: 900, blobUrl: "p1/x/logo.svg" };
  const doc: AttachmentInfo = { id: "doc1", filename: "report.pdf", mimeType: "application/pdf", fileSize: 1_572_864, blobUrl: "p1/x/report.pdf" };

  function stubDownloads() {
    const pending = new Map<string, (r: Response) => void>();
    const urls: string[] = [];
    const headers: unknown[] = [];
    vi.stubGlobal("fetch", (url: string, init: RequestInit) => {
      urls.push(url);
      headers.push(init.headers);
      return new Promise<Response>((resolve) => pending.set(url, resolve));
    });
    const answer = async (id: string, r: Response) => {
      await waitFor(() => expect(pending.has(`${base}/api/attachments/${id}/download`)).toBe(true));
      await act(async () => pending.get(`${base}/api/attachments/${id}/download`)!(r));
      pending.delete(`${base}/api/attachments/${id}/download`);
    };
    return { urls, headers, answer };
  }

  it("draws a picture once its bytes are here, with the session token; an SVG is a file", async () => {
    const dl = stubDownloads();
    draw({ attachments: [image, svg, doc] });
    expect(screen.getByText("Loading image...")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Download logo.svg" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Download report.pdf" })).toHaveTextContent("1.5 MB");
    await dl.answer("img1", new Response(new Uint8Array([137, 80, 78, 71]), { headers: { "Content-Type": "text/html" } }));
    const img = await screen.findByRole("img", { name: "shot.png" });
    expect(img).toHaveAttribute("src", "blob:test/1");
    expect(dl.urls).toEqual([`${base}/api/attachments/img1/download`]);
    expect(dl.headers[0]).toMatchObject({ Authorization: "Bearer tok" });
    // The object address never carries the type storage answered with.
    const blob = vi.mocked(URL.createObjectURL).mock.calls[0]![0] as Blob;
    expect(blob.type).toBe("image/png");
  });

  it("keeps the loading box when the picture cannot be downloaded", async () => {
    const dl = stubDownloads();
    const { container } = draw({ attachments: [image] });
    await dl.answer("img1", new Response("{}", { status: 403 }));
    expect(screen.getByText("Loading image...")).toBeInTheDocument();
    expect(container.querySelector("img")).toBeNull();
  });

  it("keeps the box when the bytes do not decode as a picture", async () => {
    const dl = stubDownloads();
    const { container } = draw({ attachments: [image] });
    await dl.answer("img1", new Response(new Uint8Array([1])));
    await waitFor(() => expect(container.querySelector("img")).not.toBeNull());
    fireEvent.error(container.querySelector("img")!);
    expect(container.querySelector("img")).toBeNull();
    expect(screen.getByText("Loading image...")).toBeInTheDocument();
  });

  it("releases the picture's address when the bubble goes away, and a late one at once", async () => {
    const dl = stubDownloads();
    const first = draw({ attachments: [image] });
    await dl.answer("img1", new Response(new Uint8Array([1])));
    await screen.findByRole("img", { name: "shot.png" });
    first.unmount();
    expect(objectUrls.revoked).toEqual(["blob:test/1"]);

    const second = draw({ attachments: [{ ...image, id: "img2" }] });
    second.unmount();
    await dl.answer("img2", new Response(new Uint8Array([1])));
    expect(objectUrls.revoked).toEqual(["blob:test/1", "blob:test/2"]);
  });

  it("draws a picture again without downloading it again; a failed one is tried again", async () => {
    const dl = stubDownloads();
    draw({ attachments: [image] }).unmount();
    await dl.answer("img1", new Response(new Uint8Array([1])));
    draw({ attachments: [image] });
    expect(await screen.findByRole("img", { name: "shot.png" })).toBeInTheDocument();
    expect(dl.urls).toHaveLength(1);

    const broken = { ...image, id: "img3" };
    draw({ attachments: [broken] }).unmount();
    await dl.answer("img3", new Response("{}", { status: 500 }));
    draw({ attachments: [broken] });
    await dl.answer("img3", new Response(new Uint8Array([1])));
    expect(dl.urls.filter((u) => u.includes("img3"))).toHaveLength(2);
  });

  it("downloads a file under its name; a second click while it runs does nothing", async () => {
    const user = userEvent.setup();
    const dl = stubDownloads();
    const clicked: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(`${this.download} ${this.getAttribute("href")}`);
    });
    draw({ attachments: [doc] });
    const button = screen.getByRole("button", { name: "Download report.pdf" });
    await user.click(button);
    expect(button).toBeDisabled();
    await user.click(button);
    await dl.answer("doc1", new Response(new Uint8Array([1, 2, 3])));
    await waitFor(() => expect(button).toBeEnabled());
    expect(dl.urls).toHaveLength(1);
    expect(clicked).toEqual(["report.pdf blob:test/1"]);
    expect(objectUrls.revoked).toEqual([]);
    await waitFor(() => expect(objectUrls.revoked).toEqual(["blob:test/1"]), { timeout: 2000 });
  });

  it("saves nothing when the download fails, and the button works again", async () => {
    const user = userEvent.setup();
    const dl = stubDownloads();
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => {});
    draw({ attachments: [doc] });
    const button = screen.getByRole("button", { name: "Download report.pdf" });
    await user.click(button);
    await dl.answer("doc1", new Response("{}", { status: 404 }));
    await waitFor(() => expect(button).toBeEnabled());
    expect(click).not.toHaveBeenCalled();
  });
});
