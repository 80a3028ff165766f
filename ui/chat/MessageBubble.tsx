// One message of the conversation.
//
// Props:
// - `message`: the `ChatMessage` to draw (own messages on the right, everyone
//   else's, people and agents, on the left).
// - `onReply(message)`, `onCreateTask(message)`: optional; each adds its hover
//   button ("Reply", "Create task from message") to finished messages with text.
// - `onStop(message)`: optional; shows a "Stop" button while the message is
//   streaming. Pass it only for a reply of a local agent hosted here.
// - `onRetry(message)`, `onDelete(message)`: optional; an own message that
//   could not be sent offers "Retry" and "Delete".
// - `boardControls(message)`: optional; the controls of a board post (report,
//   delete, moderate), drawn at the end of finished messages and placeholders.
// - `canReveal`: the user operates the board, so a placeholder can show the
//   text of a hidden or removed post.
// Hidden and removed messages are drawn as a placeholder without their text.
import { memo, useState, type ReactNode } from "react";
import type { ChatMessage } from "./chatTypes.ts";
import { formatMessageTime, renderMessageText } from "./renderMessageText.tsx";
import { AttachmentList } from "./AttachmentPreview.tsx";
import "./MessageBubble.css";

export interface MessageBubbleProps {
  message: ChatMessage;
  onReply?: (message: ChatMessage) => void;
  onCreateTask?: (message: ChatMessage) => void;
  onStop?: (message: ChatMessage) => void;
  onRetry?: (message: ChatMessage) => void;
  onDelete?: (message: ChatMessage) => void;
  boardControls?: (message: ChatMessage) => ReactNode;
  canReveal?: boolean;
}

const kReplyTitle = "Reply";
const kCreateTaskTitle = "Create task from message";
const kStopLabel = "Stop";
const kRemoved = "Removed";
const kHidden = "Hidden by a moderator";
const kNotSent = "Not sent";
const kRetryLabel = "Retry";
const kDeleteLabel = "Delete";
const kWaiting = "Waiting for connection…";

function statusMark(status: ChatMessage["status"]): string {
  if (status === "sending") return "·";
  if (status === "error") return "✗";
  return "✓";
}

function TypingDots() {
  return (
    <span className="typing-dots" role="status" aria-label="typing">
      <span />
      <span />
      <span />
    </span>
  );
}

function ModeratedIcon({ removed }: { removed: boolean }) {
  return (
    <svg className="bubble-moderated-icon" viewBox="0 0 24 24" width="14" height="14" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round">
      {removed ? (
        <>
          <circle cx="12" cy="12" r="9" />
          <path d="m5.6 5.6 12.8 12.8" />
        </>
      ) : (
        <>
          <path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z" />
          <circle cx="12" cy="12" r="3" />
          <path d="M3 3l18 18" />
        </>
      )}
    </svg>
  );
}

function ModeratedPlaceholder({ message, boardControls, canReveal }: Pick<MessageBubbleProps, "message" | "boardControls" | "canReveal">) {
  const [revealed, setRevealed] = useState(false);
  const removed = message.moderationStatus === "removed";
  const time = formatMessageTime(message.timestamp);
  return (
    <div className={`bubble-row ${message.sender === "me" ? "own" : "other"}`} data-message-id={message.id} data-status={message.status}>
      <div className="bubble bubble-moderated">
        <div>
          <ModeratedIcon removed={removed} /> {removed ? kRemoved : kHidden}
          {message.senderName ? ` · ${message.senderName}` : ""}
          {time ? ` · ${time}` : ""}
          {canReveal ? (
            <button type="button" className="link bubble-reveal" aria-expanded={revealed} onClick={() => setRevealed((r) => !r)}>
              {revealed ? "Collapse" : "Show"}
            </button>
          ) : null}
          {canReveal && boardControls ? boardControls(message) : null}
        </div>
        {canReveal && revealed ? <div className="bubble-text">{renderMessageText(message.text)}</div> : null}
      </div>
    </div>
  );
}

function UnsentControls({ message, onRetry, onDelete }: Pick<MessageBubbleProps, "message" | "onRetry" | "onDelete">) {
  return (
    <div className="bubble-unsent">
      <span>{kNotSent}</span>
      {onRetry ? (
        <button type="button" className="bubble-unsent-action" onClick={() => onRetry(message)}>
          {kRetryLabel}
        </button>
      ) : null}
      {onDelete ? (
        <button type="button" className="bubble-unsent-action" onClick={() => onDelete(message)}>
          {kDeleteLabel}
        </button>
      ) : null}
    </div>
  );
}

function MessageBubbleView({ message, onReply, onCreateTask, onStop, onRetry, onDelete, boardControls, canReveal = false }: MessageBubbleProps) {
  if (message.moderationStatus === "hidden" || message.moderationStatus === "removed") return <ModeratedPlaceholder message={message} boardControls={boardControls} canReveal={canReveal} />;

  const own = message.sender === "me";
  const streaming = message.status === "streaming";
  const actionable = message.status === "done" && message.text !== "";
  const attachments = message.attachments ?? [];
  const classes = ["bubble", own ? "bubble-own" : "bubble-other"];
  if (message.agentId) classes.push("bubble-agent");
  if (message.status === "error") classes.push("bubble-error");

  return (
    <div className={`bubble-row ${own ? "own" : "other"}`} data-message-id={message.id} data-status={message.status}>
      <div className={classes.join(" ")}>
        {message.parentMessage ? (
          <div className="bubble-parent">
            <strong>{message.parentMessage.senderName}</strong> <span>{message.parentMessage.text}</span>
          </div>
        ) : null}
        {streaming && message.text === "" ? (
          <TypingDots />
        ) : (
          <>
            <div className="bubble-text">
              {renderMessageText(message.text)}
              {streaming ? <TypingDots /> : null}
            </div>
            {attachments.length > 0 ? <AttachmentList attachments={attachments} /> : null}
          </>
        )}
        <div className="bubble-footer">
          {own ? null : <span className="bubble-sender">{message.senderName}</span>}
          {message.executionMode === "plan" ? <span className="bubble-plan">PLAN</span> : null}
          <time dateTime={message.timestamp}>{formatMessageTime(message.timestamp)}</time>
          {own ? (
            <span className="bubble-status" aria-label={message.status}>
              {statusMark(message.status)}
            </span>
          ) : null}
          {streaming && onStop ? (
            <button type="button" className="bubble-stop" onClick={() => onStop(message)}>
              {kStopLabel}
            </button>
          ) : null}
        </div>
        {own && message.status === "sending" && message.waitingForConnection ? <div className="bubble-waiting">{kWaiting}</div> : null}
        {own && message.status === "error" && (onRetry || onDelete) ? <UnsentControls message={message} onRetry={onRetry} onDelete={onDelete} /> : null}
        {actionable && (onReply || onCreateTask) ? (
          <div className="bubble-actions">
            {onReply ? (
              <button type="button" className="bubble-action" title={kReplyTitle} aria-label={kReplyTitle} onClick={() => onReply(message)}>
                ↩
              </button>
            ) : null}
            {onCreateTask ? (
              <button type="button" className="bubble-action" title={kCreateTaskTitle} aria-label={kCreateTaskTitle} onClick={() => onCreateTask(message)}>
                ☑
              </button>
            ) : null}
          </div>
        ) : null}
        {message.status === "done" && boardControls ? boardControls(message) : null}
      </div>
    </div>
  );
}

// A long list redraws only the bubbles whose message changed, so callers
// should pass stable handlers.
export const MessageBubble = memo(MessageBubbleView);
