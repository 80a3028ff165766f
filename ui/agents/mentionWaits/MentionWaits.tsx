// Under a person's message that mentions agents: what each mentioned agent
// waits for before its reply starts, in every member's page. Draws nothing
// once every mentioned agent has started its reply or answered.
//
// Props: `projectId`, `message` (a person's message mentioning someone).
import { memo } from "react";
import { useNow } from "../../kit/useNow.ts";
import type { ChatMessage } from "../../chat/chatTypes.ts";
import { messagesStore } from "../../chat/messagesStore.ts";
import { contactsStore } from "../../chat/contactsStore.ts";
import { waitNoticesStore, type WaitNotice } from "../../chat/turnSignals/waitNotices.ts";
import { formatTimeAgo } from "../../kit/formatTimeAgo.ts";
import { agentWriters, answersTo } from "./listIndex.ts";
import { seenAgentsStore } from "./seenAgents.ts";
import { knownAgents, mentionWaits, waitText } from "./mentionWaits.ts";
import "./mentionWaits.css";

const kNoMessages: ChatMessage[] = [];
const kNoNotices: WaitNotice[] = [];
// How often "last seen … ago" is brought up to date.
const kClockMs = 30_000;

export const MentionWaits = memo(function MentionWaits({ projectId, message }: { projectId: string; message: ChatMessage }) {
  // Names joined into one text: a chunk of another reply changes the list but
  // not these, and draws nothing here.
  const repliers = messagesStore((s) => answersTo(s.messages[projectId] ?? kNoMessages, message.id).map((r) => r.senderName).join("\n"));
  const writers = messagesStore((s) => agentWriters(s.messages[projectId] ?? kNoMessages).join("\n"));
  const online = contactsStore((s) => s.contacts.get(projectId)?.onlineAgents);
  const seen = seenAgentsStore((s) => s.byProject[projectId]);
  const notices = waitNoticesStore((s) => s.byMessage[message.id] ?? kNoNotices);
  const now = useNow(kClockMs);
  const waits = mentionWaits(message, {
    replies: repliers ? repliers.split("\n") : [],
    online: (online ?? []).map((a) => a.agentName),
    known: knownAgents(seen, writers ? writers.split("\n") : []),
    notices,
    now,
  });
  if (waits.length === 0) return null;
  return (
    <ul className={`mention-waits ${message.sender === "me" ? "own" : "other"}`} aria-label="Waiting for agents">
      {waits.map((w) => (
        <li key={w.agentName} className={`mention-wait mention-wait-${w.kind}`} role="status">
          {waitText(w, (at) => formatTimeAgo(new Date(at), new Date(now)))}
        </li>
      ))}
    </ul>
  );
});
