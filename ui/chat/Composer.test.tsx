import { afterEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { OnlineAgent } from "../realtime/onlineList.ts";
import type { ChatMessage } from "./chatTypes.ts";
import { Composer, type ComposerProps, type ComposerSendResult } from "./Composer.tsx";

vi.mock("emoji-picker-react", () => ({
  default: ({ onEmojiClick }: { onEmojiClick(data: { emoji: string }): void }) => (
    <button type="button" onClick={() => onEmojiClick({ emoji: "😀" })}>
      grinning face
    </button>
  ),
}));

const agents: OnlineAgent[] = [
  { connectionId: "c1", agentName: "Builder", machineName: "studio" },
  { connectionId: "c2", agentName: "Rebus" },
  { connectionId: "c3", agentName: "Writer" },
];
const attachment = { id: "a1", filename: "a.txt", mimeType: "text/plain", fileSize: 3, blobUrl: "https://files.test/a" };

function setup(props: Partial<ComposerProps> = {}, user = userEvent.setup()) {
  const onSend = vi.fn<ComposerProps["onSend"]>(async () => ({ ok: true }));
  const onCancelReply = vi.fn();
  render(<Composer onSend={onSend} disabled={false} onlineAgents={agents} projectId="p1" replyTo={null} onCancelReply={onCancelReply} {...props} />);
  const field = screen.getByRole("textbox", { name: "Message" }) as HTMLTextAreaElement;
  const sendButton = screen.getByRole("button", { name: "Send message" });
  return { user, onSend: (props.onSend as typeof onSend | undefined) ?? onSend, onCancelReply, field, sendButton };
}

afterEach(() => {
  vi.useRealTimers();
});

describe("the composer sends", () => {
  it("the trimmed text on Enter, then clears the field and keeps the focus", async () => {
    const { user, onSend, field } = setup();
    expect(field).toHaveAttribute("placeholder", "Type a message...");
    await user.type(field, "  first line{Shift>}{Enter}{/Shift}second  ");
    expect(field.value).toBe("  first line\nsecond  ");
    await user.keyboard("{Enter}");
    expect(onSend).toHaveBeenCalledWith("first line\nsecond", []);
    expect(field.value).toBe("");
    expect(field).toHaveFocus();
  });

  it("nothing while there is only white space, and files alone as a shared-files note", async () => {
    const { user, field, sendButton, onSend } = setup({ attachments: [] });
    await user.type(field, "   ");
    expect(sendButton).toBeDisabled();
    await user.keyboard("{Enter}");
    expect(onSend).not.toHaveBeenCalled();

    const withFiles = vi.fn<ComposerProps["onSend"]>(async () => ({ ok: true }));
    render(<Composer onSend={withFiles} disabled={false} onlineAgents={[]} projectId="p1" replyTo={null} onCancelReply={() => {}} attachments={[attachment, { ...attachment, id: "a2" }]} />);
    await user.click(screen.getAllByRole("button", { name: "Send message" })[1]!);
    expect(withFiles).toHaveBeenCalledWith("Shared 2 file(s)", [attachment, { ...attachment, id: "a2" }]);
  });

  it("up to 50000 characters, with a counter above 45000 that turns red past the limit", async () => {
    const { user, field, sendButton, onSend } = setup();
    await user.click(field);
    await user.paste("x".repeat(45_000));
    expect(screen.queryByLabelText("Character count")).toBeNull();
    await user.type(field, "x");
    const counter = screen.getByLabelText("Character count");
    expect(counter).toHaveTextContent(`${(45_001).toLocaleString()}/${(50_000).toLocaleString()}`);
    expect(counter).not.toHaveClass("over");

    await user.paste("x".repeat(5_000));
    expect(sendButton).toBeDisabled();
    expect(screen.getByLabelText("Character count")).toHaveClass("over");
    await user.keyboard("{Enter}");
    expect(onSend).not.toHaveBeenCalled();

    await user.keyboard("{Backspace}");
    expect(field.value).toHaveLength(50_000);
    expect(sendButton).toBeEnabled();
    await user.click(sendButton);
    expect(onSend).toHaveBeenCalledTimes(1);
  });
});

describe("a failed send", () => {
  it("keeps the text, shows the error until dismissed, and holds the button for 300 ms", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    // Testing Library advances fake timers only when it sees Jest's.
    vi.stubGlobal("jest", { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) });
    const onSend = vi.fn(async (): Promise<ComposerSendResult> => ({ ok: false, error: "Not signed in — the message was not sent." }));
    const { user, field, sendButton } = setup({ onSend }, userEvent.setup({ advanceTimers: (ms) => vi.advanceTimersByTime(ms) }));
    await user.type(field, "hello");
    await user.click(sendButton);
    expect(await screen.findByRole("alert")).toHaveTextContent("Not signed in — the message was not sent.");
    expect(field.value).toBe("hello");
    expect(sendButton).toBeDisabled();
    act(() => vi.advanceTimersByTime(300));
    expect(sendButton).toBeEnabled();
    await user.click(screen.getByRole("button", { name: "Dismiss error" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows an exception as Couldn't send", async () => {
    const onSend = vi.fn(async (): Promise<ComposerSendResult> => {
      throw new Error("network down");
    });
    const { user, field } = setup({ onSend });
    await user.type(field, "hello{Enter}");
    expect(screen.getByRole("alert")).toHaveTextContent("Couldn't send: network down");
    expect(field.value).toBe("hello");
  });
});

it("disables the field and sending while the chat is disabled", () => {
  const { field, sendButton } = setup({ disabled: true });
  expect(field).toBeDisabled();
  expect(sendButton).toBeDisabled();
  expect(screen.getByRole("button", { name: "Insert emoji" })).toBeDisabled();
});

describe("the focus while another's reply streams (the field is disabled under it)", () => {
  // A browser blurs a field as it is disabled; jsdom does not, so the test does.
  // The second case also moves the focus to the emoji button in between.
  const streamingProps = () => ({ onSend: vi.fn<ComposerProps["onSend"]>(async () => ({ ok: true })), onlineAgents: agents, projectId: "p1", replyTo: null, onCancelReply: () => {} });
  it.each([
    { name: "takes it back once enabled", movedTo: null, back: true },
    { name: "leaves it where the user moved it meanwhile", movedTo: "Insert emoji", back: false },
  ])("$name", ({ movedTo, back }) => {
    const props = streamingProps();
    const { rerender } = render(<Composer {...props} disabled={false} />);
    const field = screen.getByRole("textbox", { name: "Message" });
    field.focus();
    rerender(<Composer {...props} disabled />);
    // (jsdom will not blur a disabled field either: enabled for the moment.)
    (field as HTMLTextAreaElement).disabled = false;
    field.blur();
    (field as HTMLTextAreaElement).disabled = true;
    rerender(<Composer {...props} disabled={false} />);
    if (movedTo) {
      screen.getByRole("button", { name: movedTo }).focus();
      rerender(<Composer {...props} disabled />);
      rerender(<Composer {...props} disabled={false} />);
    }
    expect(document.activeElement === field).toBe(back);
  });

  it("keeps what was typed while closed, and sends it once open", async () => {
    const user = userEvent.setup();
    const props = streamingProps();
    const { rerender } = render(<Composer {...props} disabled={false} />);
    const field = screen.getByRole("textbox", { name: "Message" }) as HTMLTextAreaElement;
    await user.type(field, "half a thought");
    rerender(<Composer {...props} disabled />);
    expect(field.value).toBe("half a thought");
    rerender(<Composer {...props} disabled={false} />);
    await user.type(field, "{Enter}");
    expect(props.onSend).toHaveBeenCalledWith("half a thought", []);
  });
});

it("shows the message replied to on one line, with a way to cancel", async () => {
  const replyTo: ChatMessage = { id: "m0", conversationId: "p1", sender: "them", senderName: "Bea", text: "first line\nsecond line", timestamp: "2024-05-01T10:00:00Z", status: "done" };
  const { user, onCancelReply } = setup({ replyTo });
  const banner = screen.getByRole("group", { name: "Reply" });
  expect(banner).toHaveTextContent("Bea");
  expect(banner).toHaveTextContent("first line");
  expect(banner).not.toHaveTextContent("second line");
  await user.click(within(banner).getByRole("button", { name: "Cancel reply" }));
  expect(onCancelReply).toHaveBeenCalled();
});

describe("mention completion", () => {
  const options = () => screen.getAllByRole("option").map((o) => [o.textContent, o.getAttribute("aria-selected")]);

  it("lists matching agents after a space, and none directly after a letter", async () => {
    const { user, field } = setup();
    await user.type(field, "hi @bu");
    expect(options()).toEqual([
      ["Builderstudio", "false"],
      ["Rebus", "true"],
    ]);
    await user.clear(field);
    await user.type(field, "hi@bu");
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("moves round the list with the arrows and inserts the highlighted name on Enter", async () => {
    const { user, field, onSend } = setup();
    await user.type(field, "ask @");
    expect(options().map(([, selected]) => selected)).toEqual(["false", "false", "true"]);
    await user.keyboard("{ArrowDown}");
    expect(options().map(([, selected]) => selected)).toEqual(["true", "false", "false"]);
    await user.keyboard("{ArrowUp}{ArrowUp}");
    expect(options().map(([, selected]) => selected)).toEqual(["false", "true", "false"]);
    // The field names the highlighted option to a screen reader, while the focus stays in it.
    const named = document.getElementById(field.getAttribute("aria-activedescendant") ?? "");
    expect(named).toHaveAttribute("aria-selected", "true");
    expect(field).toHaveAttribute("aria-controls", screen.getByRole("listbox").id);
    // The highlight starts again at the end when the query changes.
    await user.keyboard("e");
    expect(options().map(([, selected]) => selected)).toEqual(["false", "false", "true"]);
    await user.keyboard("{ArrowUp}{Enter}");
    expect(field.value).toBe("ask @Rebus ");
    expect(field.selectionStart).toBe(field.value.length);
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(field).not.toHaveAttribute("aria-activedescendant");
    expect(onSend).not.toHaveBeenCalled();
  });

  it("inserts on Tab and on a click, in place of the query", async () => {
    const { user, field } = setup();
    await user.type(field, "@wr and more");
    await user.keyboard("{ArrowLeft>9/}");
    await user.keyboard("{Tab}");
    expect(field.value).toBe("@Writer  and more");
    expect(field.selectionStart).toBe(8);
    expect(field).toHaveFocus();

    await user.clear(field);
    await user.type(field, "@b");
    await user.click(screen.getByRole("option", { name: /Builder/ }));
    expect(field.value).toBe("@Builder ");
    expect(field).toHaveFocus();
  });

  it("closes on Escape, keeping the text and the focus", async () => {
    const { user, field } = setup();
    await user.type(field, "@bu");
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(field.value).toBe("@bu");
    expect(field).toHaveFocus();
    await user.keyboard("i");
    expect(screen.getByRole("listbox")).toBeInTheDocument();
  });
});

describe("the emoji picker", () => {
  it("inserts the chosen emoji at the caret and closes", async () => {
    const { user, field } = setup();
    await user.type(field, "ab{ArrowLeft}");
    await user.click(screen.getByRole("button", { name: "Insert emoji" }));
    await user.click(await screen.findByRole("button", { name: "grinning face" }));
    expect(field.value).toBe("a😀b");
    expect(field.selectionStart).toBe(3);
    expect(screen.queryByRole("dialog", { name: "Emoji picker" })).toBeNull();
  });

  it("closes on a click outside", async () => {
    const { user, field } = setup();
    await user.click(screen.getByRole("button", { name: "Insert emoji" }));
    expect(await screen.findByRole("button", { name: "grinning face" })).toBeInTheDocument();
    await user.click(field);
    expect(screen.queryByRole("dialog", { name: "Emoji picker" })).toBeNull();
    expect(field.value).toBe("");
  });

  it("closes on Escape from inside, giving the focus back to its button", async () => {
    const { user } = setup();
    const button = screen.getByRole("button", { name: "Insert emoji" });
    button.focus();
    await user.keyboard("{Enter}");
    (await screen.findByRole("button", { name: "grinning face" })).focus();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog", { name: "Emoji picker" })).toBeNull();
    expect(button).toHaveFocus();
  });
});
