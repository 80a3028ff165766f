// /portal/:token: a client follows a project read-only, without an account.
import { useEffect, useRef } from "react";
import { useParams } from "react-router";
import { formatMessageTime, renderMessageText } from "../../chat/renderMessageText.tsx";
import { shortDate, StateChip } from "../../tasks/TaskCard.tsx";
import type { Task } from "../../tasks/taskTypes.ts";
import { LinkProblem } from "../LinkProblem.tsx";
import type { PortalMessage } from "./portalApi.ts";
import { usePortal } from "./usePortal.ts";
import "../../tasks/tasks.css";
import "../linkPages.css";
import "./portal.css";

export const kPortalInvalid = "This portal link is invalid or has expired. Ask your agency for a new link.";
export const kPortalNetwork = "Could not load the portal. Check your connection and try again.";
const kAttachmentTooltip = "Attachment (download not available in portal view)";

function PortalBubble({ message }: { message: PortalMessage }) {
  const byAgent = message.senderType === "agent" || message.senderType === "api";
  return (
    <li className={message.type === "error" ? "portal-message error" : "portal-message"}>
      <div className="portal-message-head">
        <strong>{message.senderName || "Unknown"}</strong>
        {byAgent && <span className="portal-badge">Agent</span>}
        <span className="muted small">{formatMessageTime(message.createdAt)}</span>
      </div>
      <div className="portal-message-text">{renderMessageText(message.text)}</div>
      {message.attachments.length > 0 && (
        <div className="portal-attachments">
          {message.attachments.map((name, i) => (
            <span key={i} className="portal-attachment" title={kAttachmentTooltip}>
              📎 {name}
            </span>
          ))}
        </div>
      )}
    </li>
  );
}

function Activity({ messages }: { messages: PortalMessage[] | null }) {
  const box = useRef<HTMLDivElement>(null);
  const count = messages?.length ?? 0;
  useEffect(() => {
    const el = box.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [count]);
  return (
    <div className="portal-activity" ref={box}>
      {messages === null ? (
        <p className="muted">Loading messages…</p>
      ) : messages.length === 0 ? (
        <p className="muted">No messages yet. Activity will appear here as your team works.</p>
      ) : (
        <ul className="portal-messages">
          {messages.map((m) => (
            <PortalBubble key={m.id} message={m} />
          ))}
        </ul>
      )}
    </div>
  );
}

function TaskRows({ tasks }: { tasks: Task[] }) {
  if (tasks.length === 0) return <p className="muted">No tasks yet.</p>;
  return (
    <ul className="portal-tasks">
      {tasks.map((t) => (
        <li key={t.id} className="portal-task">
          <span className="portal-task-title">{t.title}</span>
          <StateChip status={t.status} />
          {t.assignedAgentName && <span className="muted">{t.assignedAgentName}</span>}
          <span className="muted small">{shortDate(t.createdAt)}</span>
        </li>
      ))}
    </ul>
  );
}

export default function PortalPage() {
  const { token } = useParams();
  const { phase, session, messages, tasks } = usePortal(token);

  if (phase === "starting") return <div className="center-screen muted">Loading project portal…</div>;
  if (phase === "invalid") return <LinkProblem icon="❌" text={kPortalInvalid} />;
  if (phase === "network" || !session) return <LinkProblem icon="⚠️" text={kPortalNetwork} />;

  return (
    <div className="portal-page">
      <header className="portal-header">
        <div className="link-row">
          <h1>{session.project.name || "Project"}</h1>
          <span className="portal-chip">Client view</span>
        </div>
        {session.project.description && <p>{session.project.description}</p>}
        <p className="muted small">Read-only view — updates automatically.</p>
      </header>
      <section>
        <h2>Activity</h2>
        <Activity messages={messages} />
      </section>
      <section>
        <h2>Tasks</h2>
        <TaskRows tasks={tasks} />
      </section>
      <footer className="portal-footer muted small">Powered by Tovanix</footer>
    </div>
  );
}
