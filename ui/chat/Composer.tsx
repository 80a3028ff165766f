// The message composer: a growing text field with @-mention completion, an
// emoji picker, the reply banner and the send button.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { errorText } from "../api/errorExtraction.ts";
import type { OnlineAgent } from "../realtime/onlineList.ts";
import type { AttachmentInfo, ChatMessage } from "./chatTypes.ts";
import { insertMention, mentionCandidates, mentionQueryAt, type MentionQuery } from "./mentionCompletion.ts";
import { kMentionListId, MentionList, mentionOptionId } from "./MentionList.tsx";
import { ReplyBanner } from "./ReplyBanner.tsx";
import { EmojiPickerButton } from "./EmojiPickerButton.tsx";
import "./chat.css";

export const kMaxMessageLength = 50_000;
const kCounterFrom = kMaxMessageLength * 0.9;
const kMaxFieldHeightPx = 160;
export const kSendCooldownMs = 300;
const kPlaceholder = "Type a message...";
const kUploadingPlaceholder = "Uploading files...";
const sendFailed = (message: string): string => `Couldn't send: ${message}`;
const sharedFiles = (n: number): string => `Shared ${n} file(s)`;

export type ComposerSendResult = { ok: true } | { ok: false; error: string };

export interface ComposerProps {
  onSend(text: string, attachments: AttachmentInfo[]): Promise<ComposerSendResult>;
  disabled: boolean;
  onlineAgents: OnlineAgent[];
  projectId: string;
  replyTo: ChatMessage | null;
  onCancelReply(): void;
  // Drawn above the field: the attachment tray.
  attachmentTray?: ReactNode;
  // Files already uploaded, sent with the text.
  attachments?: AttachmentInfo[];
  uploading?: boolean;
}

const kNoAttachments: AttachmentInfo[] = [];

export function Composer({ onSend, disabled, onlineAgents, projectId, replyTo, onCancelReply, attachmentTray, attachments = kNoAttachments, uploading = false }: ComposerProps) {
  const field = useRef<HTMLTextAreaElement>(null);
  const [text, setText] = useState("");
  const [caret, setCaret] = useState(0);
  const [sending, setSending] = useState(false);
  const [coolingDown, setCoolingDown] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [emojiOpen, setEmojiOpen] = useState(false);
  const [dismissedMention, setDismissedMention] = useState<string | null>(null);
  const [highlight, setHighlight] = useState({ key: "", index: 0 });
  const [focusRequests, setFocusRequests] = useState(0);
  const pendingCaret = useRef<number | null>(null);
  const cooldownTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const fieldDisabled = disabled || uploading || sending;

  // Another project: its own fresh state of the controls around the text.
  useEffect(() => {
    setError(null);
    setEmojiOpen(false);
    setDismissedMention(null);
  }, [projectId]);

  useEffect(() => () => {
    if (cooldownTimer.current !== null) clearTimeout(cooldownTimer.current);
  }, []);

  // Grows with the content up to the cap; an empty field returns to its own height.
  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    if (text === "") {
      el.style.height = "";
    } else {
      el.style.height = "auto";
      el.style.height = `${Math.min(el.scrollHeight, kMaxFieldHeightPx)}px`;
    }
    if (pendingCaret.current !== null) {
      const at = pendingCaret.current;
      pendingCaret.current = null;
      el.focus();
      el.setSelectionRange(at, at);
    }
  }, [text]);

  useEffect(() => {
    if (focusRequests > 0) field.current?.focus();
  }, [focusRequests]);

  // A field disabled while it has the focus (sending, another's reply
  // streaming) drops it on the page; it takes it back once enabled, unless
  // the user has moved on. Read while rendering: the commit blurs it.
  const refocus = useRef(false);
  const seenDisabled = useRef(fieldDisabled);
  if (fieldDisabled !== seenDisabled.current) {
    seenDisabled.current = fieldDisabled;
    if (fieldDisabled) refocus.current = typeof document !== "undefined" && document.activeElement === field.current && field.current !== null;
  }
  useEffect(() => {
    if (fieldDisabled || !refocus.current) return;
    refocus.current = false;
    if (document.activeElement === null || document.activeElement === document.body) field.current?.focus();
  }, [fieldDisabled]);

  const mention: MentionQuery | null = mentionQueryAt(text, caret);
  const candidates = mention ? mentionCandidates(onlineAgents, mention.query) : [];
  const mentionKey = mention ? `${mention.start}:${mention.query}:${candidates.length}` : "";
  const listOpen = !fieldDisabled && candidates.length > 0 && dismissedMention !== mentionKey;
  // The highlight starts at the last candidate whenever the query or the list changes.
  const highlighted = highlight.key === mentionKey ? highlight.index : candidates.length - 1;

  useEffect(() => {
    setHighlight({ key: mentionKey, index: candidates.length - 1 });
    setDismissedMention((dismissed) => (dismissed === mentionKey ? dismissed : null));
  }, [mentionKey]); // the key holds the candidate count

  const trimmed = text.trim();
  const overLimit = text.length > kMaxMessageLength;
  const canSend = !fieldDisabled && !coolingDown && !overLimit && (trimmed.length > 0 || attachments.length > 0);

  const replaceText = (next: string, at: number) => {
    pendingCaret.current = at;
    setText(next);
    setCaret(at);
  };

  const pickMention = (agent: OnlineAgent) => {
    if (!mention) return;
    const result = insertMention(text, mention, agent.agentName);
    replaceText(result.text, result.caret);
  };

  const insertEmoji = (emoji: string) => {
    const el = field.current;
    const start = el?.selectionStart ?? text.length;
    const end = el?.selectionEnd ?? start;
    replaceText(text.slice(0, start) + emoji + text.slice(end), start + emoji.length);
    setEmojiOpen(false);
  };

  const closeEmoji = useCallback((open: boolean) => setEmojiOpen(open), []);

  async function send() {
    if (!canSend) return;
    setCoolingDown(true);
    if (cooldownTimer.current !== null) clearTimeout(cooldownTimer.current);
    cooldownTimer.current = setTimeout(() => {
      cooldownTimer.current = null;
      setCoolingDown(false);
    }, kSendCooldownMs);
    setSending(true);
    setError(null);
    try {
      const result = await onSend(trimmed || sharedFiles(attachments.length), attachments);
      if (result.ok) {
        setText("");
        setCaret(0);
        setEmojiOpen(false);
        setFocusRequests((n) => n + 1);
      } else {
        setError(result.error);
      }
    } catch (e) {
      setError(sendFailed(errorText(e)));
    } finally {
      setSending(false);
    }
  }

  function onKeyDown(e: KeyboardEvent<HTMLTextAreaElement>) {
    if (e.nativeEvent.isComposing) return;
    if (listOpen) {
      const n = candidates.length;
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        const step = e.key === "ArrowDown" ? 1 : -1;
        setHighlight({ key: mentionKey, index: (highlighted + step + n) % n });
        return;
      }
      if (e.key === "Tab" || (e.key === "Enter" && !e.shiftKey)) {
        e.preventDefault();
        const agent = candidates[highlighted];
        if (agent) pickMention(agent);
        return;
      }
      if (e.key === "Escape") {
        e.preventDefault();
        setDismissedMention(mentionKey);
        return;
      }
    }
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      void send();
    }
  }

  const trackCaret = (el: HTMLTextAreaElement) => setCaret(el.selectionStart ?? el.value.length);

  return (
    <div className="composer">
      {replyTo ? <ReplyBanner replyTo={replyTo} onCancel={onCancelReply} /> : null}
      {attachmentTray}
      {listOpen ? <MentionList candidates={candidates} highlighted={highlighted} onPick={pickMention} /> : null}
      <div className="composer-row">
        <textarea
          ref={field}
          className="composer-field"
          aria-label="Message"
          aria-autocomplete="list"
          aria-controls={listOpen ? kMentionListId : undefined}
          aria-activedescendant={listOpen && candidates[highlighted] ? mentionOptionId(highlighted) : undefined}
          rows={1}
          placeholder={uploading ? kUploadingPlaceholder : kPlaceholder}
          value={text}
          disabled={fieldDisabled}
          onChange={(e) => {
            setText(e.target.value);
            trackCaret(e.target);
          }}
          onSelect={(e) => trackCaret(e.currentTarget)}
          onKeyDown={onKeyDown}
        />
        {text.length > kCounterFrom ? (
          <span className={overLimit ? "composer-counter over" : "composer-counter"} aria-label="Character count">
            {text.length.toLocaleString()}/{kMaxMessageLength.toLocaleString()}
          </span>
        ) : null}
        <EmojiPickerButton open={emojiOpen} disabled={fieldDisabled} onOpenChange={closeEmoji} onPick={insertEmoji} />
        <button type="button" className="button primary composer-send" aria-label="Send message" disabled={!canSend} onClick={() => void send()}>
          Send
        </button>
      </div>
      {error ? (
        <div className="composer-error" role="alert">
          <span>{error}</span>
          <button type="button" className="icon-button" aria-label="Dismiss error" onClick={() => setError(null)}>
            ×
          </button>
        </div>
      ) : null}
    </div>
  );
}
