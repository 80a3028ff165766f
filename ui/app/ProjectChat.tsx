// The plain chat of one project that stands in until the full chat window
// exists: its history, the live list, pending agent approvals and the composer.
import { useState } from "react";
import { contactsStore } from "../chat/contactsStore.ts";
import { messagesStore } from "../chat/messagesStore.ts";
import { useMessageHistory } from "../chat/useMessageHistory.ts";
import { sendMessage } from "../chat/sendMessage.ts";
import { Composer, type ComposerSendResult } from "../chat/Composer.tsx";
import type { AttachmentInfo, ChatMessage } from "../chat/chatTypes.ts";
import { ApprovalsList } from "../agents/ApprovalsList.tsx";

const kNoMessages: ChatMessage[] = [];

function MessageLine({ message, onReply }: { message: ChatMessage; onReply(): void }) {
  return (
    <li className={`chat-line ${message.sender} ${message.status}`} data-message-id={message.id} data-status={message.status}>
      <div className="chat-line-head">
        <strong>{message.senderName || "Unknown"}</strong>
        {message.parentMessage && <span className="muted"> ↪ {message.parentMessage.senderName}</span>}
        {message.status === "streaming" && <span className="muted"> writing…</span>}
        {message.status === "error" && <span className="chat-failed"> failed</span>}
        <button type="button" className="link" onClick={onReply} aria-label={`Reply to ${message.senderName || "Unknown"}`}>
          Reply
        </button>
      </div>
      <div className="chat-line-text">{message.text}</div>
    </li>
  );
}

export function ProjectChat({ projectId }: { projectId: string }) {
  const project = contactsStore((s) => s.contacts.get(projectId));
  const messages = messagesStore((s) => s.messages[projectId] ?? kNoMessages);
  const loading = useMessageHistory(projectId);
  const [replyTo, setReplyTo] = useState<ChatMessage | null>(null);
  const streaming = messages.some((m) => m.status === "streaming");

  const send = async (text: string, attachments: AttachmentInfo[]): Promise<ComposerSendResult> => {
    const result = await sendMessage(projectId, text, "auto", attachments, replyTo?.id);
    if (!result.ok) return result;
    setReplyTo(null);
    return { ok: true };
  };

  return (
    <section className="project-chat" aria-label={project?.name ?? "Project"}>
      <ol className="chat-lines" aria-label="Messages">
        {loading && <li className="muted">Loading history...</li>}
        {messages.map((m) => (
          <MessageLine key={m.id} message={m} onReply={() => setReplyTo(m)} />
        ))}
      </ol>
      <ApprovalsList projectId={projectId} />
      <Composer
        onSend={send}
        disabled={streaming}
        onlineAgents={project?.onlineAgents ?? []}
        projectId={projectId}
        replyTo={replyTo}
        onCancelReply={() => setReplyTo(null)}
      />
    </section>
  );
}
