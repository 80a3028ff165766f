import { beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { authStore } from "../session/authStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { defaultSettings } from "../platform/appSettings.ts";
import { fakeService, type FakeService } from "../test/fakeService.ts";
import { Composer, type ComposerSendResult } from "./Composer.tsx";
import type { AttachmentInfo } from "./chatTypes.ts";
import { AttachmentDropZone, AttachmentTray, useAttachmentTray, type SendAction } from "./AttachmentTray.tsx";
import { fakeStorage, serveAttachments } from "./attachmentTestFakes.ts";

vi.mock("emoji-picker-react", () => ({ default: () => null }));

const base = "https://api.test";

function ChatComposer({ send, projectId = "p1" }: { send: SendAction; projectId?: string }) {
  const tray = useAttachmentTray(projectId);
  return (
    <AttachmentDropZone tray={tray}>
      <Composer
        onSend={tray.wrapSend(send)}
        disabled={false}
        onlineAgents={[]}
        projectId={projectId}
        replyTo={null}
        onCancelReply={() => {}}
        attachmentTray={<AttachmentTray tray={tray} />}
        attachments={tray.attachments}
        uploading={tray.uploading}
      />
    </AttachmentDropZone>
  );
}

function setup(result: () => ComposerSendResult = () => ({ ok: true })) {
  const send = vi.fn<SendAction>(async () => result());
  const user = userEvent.setup();
  const view = render(<ChatComposer send={send} />);
  const field = screen.getByRole("textbox", { name: "Message" });
  const sendButton = screen.getByRole("button", { name: "Send message" });
  const pick = (...files: File[]) => user.upload(screen.getByLabelText("Files to attach"), files);
  const items = () => screen.queryAllByRole("listitem");
  return { send, user, field, sendButton, pick, items, ...view };
}

const textFile = (name: string, type = "text/plain") => new File(["some text"], name, { type });
const record = (name: string, mimeType: string, fileSize = 9): AttachmentInfo => ({ id: `att-${name}`, filename: name, mimeType, fileSize, blobUrl: `p1/k/${name}` });

let svc: FakeService;
let revoked: string[];

beforeEach(() => {
  authStore.getState().setAuth("tok", "u1", "ann");
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: base });
  svc = fakeService();
  serveAttachments(svc, "p1");
  let made = 0;
  revoked = [];
  URL.createObjectURL = vi.fn(() => `blob:preview/${++made}`);
  URL.revokeObjectURL = vi.fn((u: string) => void revoked.push(u));
});

describe("the attachment tray", () => {
  it("uploads and registers the picked files only on send, then sends them and empties the tray", async () => {
    const storage = fakeStorage(() => 200);
    const { send, pick, sendButton, items } = setup();
    await pick(new File([new Uint8Array([1, 2, 3])], "shot.png", { type: "image/png" }), textFile("data.bin", ""));
    expect(items()).toHaveLength(2);
    expect(within(items()[0]!).getByRole("img", { name: "shot.png" })).toHaveAttribute("src", "blob:preview/1");
    expect(within(items()[1]!).getByText("data.bin")).toBeInTheDocument();
    expect(svc.requests).toEqual([]);

    await userEvent.click(sendButton);
    await waitFor(() => expect(send).toHaveBeenCalledTimes(1));
    expect(send).toHaveBeenCalledWith("Shared 2 file(s)", [record("shot.png", "image/png", 3), record("data.bin", "application/octet-stream")]);
    expect(storage.puts.map((p) => [p.url, p.contentType])).toEqual([
      ["https://storage.test/put/shot.png", "image/png"],
      ["https://storage.test/put/data.bin", "application/octet-stream"],
    ]);
    await waitFor(() => expect(items()).toHaveLength(0));
    expect(revoked).toEqual(["blob:preview/1"]);
  });

  it("shows progress and the uploading state while the files go up", async () => {
    const storage = fakeStorage();
    const { send, pick, user, field, sendButton } = setup();
    await pick(textFile("notes.txt"));
    await user.type(field, "see attached");
    await user.click(sendButton);
    await waitFor(() => expect(storage.open).toHaveLength(1));
    expect(field).toBeDisabled();
    expect(field).toHaveAttribute("placeholder", "Uploading files...");
    expect(screen.getByRole("button", { name: "Attach file" })).toBeDisabled();
    act(() => storage.open[0]!.progress(1, 2));
    expect(screen.getByRole("progressbar", { name: "Uploading notes.txt" })).toHaveAttribute("aria-valuenow", "50");
    await act(async () => storage.open[0]!.finish(200));
    await waitFor(() => expect(send).toHaveBeenCalledWith("see attached", [record("notes.txt", "text/plain")]));
    await waitFor(() => expect(field).toHaveValue(""));
  });

  it("sends what went up when one upload fails, and keeps the failed item marked", async () => {
    fakeStorage((url) => (url.endsWith("bad.txt") ? 500 : 200));
    const { send, pick, sendButton, items } = setup();
    await pick(textFile("good.txt"), textFile("bad.txt"));
    await userEvent.click(sendButton);
    await waitFor(() => expect(send).toHaveBeenCalledWith("Shared 1 file(s)", [record("good.txt", "text/plain")]));
    await waitFor(() => expect(items()).toHaveLength(1));
    expect(within(items()[0]!).getByLabelText("bad.txt: Upload failed (500)")).toHaveTextContent("Error");
  });

  it("sends nothing when every upload fails, keeping the text and the tray", async () => {
    fakeStorage(() => "network-error");
    const { send, pick, user, field, sendButton, items } = setup();
    await pick(textFile("a.txt"), textFile("b.txt"));
    await user.type(field, "hello");
    await user.click(sendButton);
    await waitFor(() => expect(screen.getAllByText("Error")).toHaveLength(2));
    expect(send).not.toHaveBeenCalled();
    expect(field).toHaveValue("hello");
    expect(items()).toHaveLength(2);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(within(items()[0]!).getByLabelText("a.txt: Upload failed (network error)")).toBeInTheDocument();
  });

  it("marks a registration the service refuses as \"Failed to persist\"", async () => {
    fakeStorage(() => 200);
    svc.reply("POST /api/projects/p1/attachments", { status: 400, body: { error: { code: "VALIDATION_ERROR", message: "bad" } } });
    const { send, pick, sendButton } = setup();
    await pick(textFile("a.txt"));
    await userEvent.click(sendButton);
    expect(await screen.findByLabelText("a.txt: Failed to persist")).toBeInTheDocument();
    expect(send).not.toHaveBeenCalled();
  });

  it("refuses a file over 50 MB at once, never uploads it, and does not count it for sending", async () => {
    const storage = fakeStorage(() => 200);
    const { pick, sendButton } = setup();
    const big = textFile("huge.iso");
    Object.defineProperty(big, "size", { value: 52_428_801 });
    await pick(big);
    expect(screen.getByLabelText("huge.iso: File too large: 50.0MB (max 50MB)")).toHaveTextContent("Error");
    expect(sendButton).toBeDisabled();
    expect(storage.puts).toEqual([]);
  });

  it("after a failed send keeps the tray, and the retry sends the same records without uploading again", async () => {
    const storage = fakeStorage(() => 200);
    let attempt = 0;
    const { send, pick, sendButton, items } = setup(() => (++attempt === 1 ? { ok: false, error: "persistMessage 500: down" } : { ok: true }));
    await pick(textFile("a.txt"));
    await userEvent.click(sendButton);
    expect(await screen.findByText("persistMessage 500: down")).toBeInTheDocument();
    expect(items()).toHaveLength(1);
    await waitFor(() => expect(sendButton).toBeEnabled());
    await userEvent.click(sendButton);
    await waitFor(() => expect(send).toHaveBeenCalledTimes(2));
    expect(send.mock.calls[1]).toEqual(["Shared 1 file(s)", [record("a.txt", "text/plain")]]);
    expect(storage.puts).toHaveLength(1);
    await waitFor(() => expect(items()).toHaveLength(0));
  });

  it("sends nothing without a sign-in, ending the uploading state and keeping the tray", async () => {
    const storage = fakeStorage(() => 200);
    const { send, pick, field, sendButton, items } = setup();
    await pick(textFile("a.txt"));
    authStore.setState({ token: null });
    await userEvent.click(sendButton);
    expect(await screen.findByText("Not signed in — the message was not sent.")).toBeInTheDocument();
    expect(send).not.toHaveBeenCalled();
    expect(storage.puts).toEqual([]);
    expect(field).toBeEnabled();
    expect(items()).toHaveLength(1);
  });

  it("starts another project with an empty tray, and drops a send whose uploads outlived its project", async () => {
    const storage = fakeStorage();
    const { send, pick, sendButton, items, rerender } = setup();
    await pick(textFile("a.txt"));
    await userEvent.click(sendButton);
    await waitFor(() => expect(storage.open).toHaveLength(1));
    rerender(<ChatComposer send={send} projectId="p2" />);
    expect(items()).toHaveLength(0);
    await act(async () => storage.open[0]!.finish(200));
    await waitFor(() => expect(screen.getByRole("textbox", { name: "Message" })).toBeEnabled());
    expect(send).not.toHaveBeenCalled();
  });

  it("removes an item with its × and releases its preview", async () => {
    const { pick, user, items } = setup();
    await pick(new File(["x"], "pic.jpg", { type: "image/jpeg" }), textFile("keep.txt"));
    await user.click(screen.getByRole("button", { name: "Remove pic.jpg" }));
    expect(items()).toHaveLength(1);
    expect(revoked).toEqual(["blob:preview/1"]);
  });

  it("releases the previews when the composer goes away", async () => {
    const { pick, unmount } = setup();
    await pick(new File(["x"], "pic.jpg", { type: "image/jpeg" }));
    unmount();
    expect(revoked).toEqual(["blob:preview/1"]);
  });

  it("attaches dropped files, outlining the composer while they are dragged over it", () => {
    const { container, items } = setup();
    const zone = container.querySelector(".attachment-drop-zone")!;
    const file = textFile("dropped.txt");
    fireEvent.dragEnter(zone, { dataTransfer: { types: ["Files"], files: [] } });
    expect(screen.getByText("Drop files to attach")).toBeInTheDocument();
    expect(zone).toHaveClass("dragging");
    fireEvent.drop(zone, { dataTransfer: { types: ["Files"], files: [file] } });
    expect(screen.queryByText("Drop files to attach")).toBeNull();
    expect(within(items()[0]!).getByText("dropped.txt")).toBeInTheDocument();
  });

  it("ignores a drag of text, and leaving ends the outline", () => {
    const { container } = setup();
    const zone = container.querySelector(".attachment-drop-zone")!;
    fireEvent.dragEnter(zone, { dataTransfer: { types: ["text/plain"], files: [] } });
    expect(screen.queryByText("Drop files to attach")).toBeNull();
    fireEvent.dragEnter(zone, { dataTransfer: { types: ["Files"], files: [] } });
    fireEvent.dragLeave(zone, { dataTransfer: { types: ["Files"], files: [] } });
    expect(zone).not.toHaveClass("dragging");
  });

  it("attaches pasted files and inserts no text; a paste of text is left to the field", () => {
    const { field, items } = setup();
    const pasted = fireEvent.paste(field, { clipboardData: { files: [textFile("clip.txt")], getData: () => "clip.txt" } });
    expect(pasted).toBe(false);
    expect(items()).toHaveLength(1);
    expect(field).toHaveValue("");
    expect(fireEvent.paste(field, { clipboardData: { files: [], getData: () => "words" } })).toBe(true);
    expect(items()).toHaveLength(1);
  });
});
