// A project's conversation, virtualized: only the bubbles near the viewport
// are drawn, so a chat of thousands of messages opens and streams smoothly.
// It follows new messages and a growing reply unless the user has scrolled
// more than 100 px up, and keeps its place when older messages arrive on top.
import { useCallback, useEffect, useMemo, useRef, type ReactNode } from "react";
import { Virtuoso, type VirtuosoHandle } from "react-virtuoso";
import type { ChatMessage } from "./chatTypes.ts";
import { MessageBubble } from "./MessageBubble.tsx";

// Scrolled further up than this from the bottom, the list stops following.
export const kFollowThresholdPx = 100;
const kFirstIndex = 1_000_000;

export interface MessageListProps {
  messages: ChatMessage[];
  // Drawn above the first message ("Loading history...").
  header?: ReactNode;
  // Drawn after the last message (the pending approvals).
  footer?: ReactNode;
  onReply?: (message: ChatMessage) => void;
  onCreateTask?: (message: ChatMessage) => void;
  // Whether a streaming message offers Stop, and the stop itself.
  canStop?: (message: ChatMessage) => boolean;
  onStop?: (message: ChatMessage) => void;
}

// The index of the first message, lowered by as many messages as arrived
// before it, so that the ones on screen stay where they are.
function useFirstItemIndex(messages: ChatMessage[]): number {
  const state = useRef({ firstId: null as string | null, index: kFirstIndex });
  return useMemo(() => {
    const s = state.current;
    const firstId = messages[0]?.id ?? null;
    if (s.firstId !== null && firstId !== s.firstId) {
      const at = messages.findIndex((m) => m.id === s.firstId);
      s.index = at > 0 ? s.index - at : kFirstIndex;
    }
    s.firstId = firstId;
    return s.index;
  }, [messages]);
}

export function MessageList({ messages, header, footer, onReply, onCreateTask, canStop, onStop }: MessageListProps) {
  const list = useRef<VirtuosoHandle>(null);
  const atBottom = useRef(true);
  const firstItemIndex = useFirstItemIndex(messages);
  const last = messages.at(-1);

  // A reply growing in place does not change the count; follow it too.
  useEffect(() => {
    if (atBottom.current) list.current?.autoscrollToBottom();
  }, [last?.id, last?.text.length, last?.status]);

  const Header = useMemo(() => (header ? () => <>{header}</> : undefined), [header]);
  const Footer = useMemo(() => (footer ? () => <>{footer}</> : undefined), [footer]);
  const components = useMemo(() => ({ Header, Footer }), [Header, Footer]);

  const item = useCallback(
    (_: number, m: ChatMessage) => <MessageBubble message={m} onReply={onReply} onCreateTask={onCreateTask} onStop={m.status === "streaming" && canStop?.(m) ? onStop : undefined} />,
    [onReply, onCreateTask, canStop, onStop],
  );

  return (
    <Virtuoso
      ref={list}
      className="message-list"
      role="log"
      aria-label="Messages"
      data={messages}
      firstItemIndex={firstItemIndex}
      initialTopMostItemIndex={Math.max(messages.length - 1, 0)}
      computeItemKey={(_, m) => m.id}
      itemContent={item}
      components={components}
      atBottomThreshold={kFollowThresholdPx}
      atBottomStateChange={(bottom) => {
        atBottom.current = bottom;
      }}
      followOutput={(bottom) => (bottom ? "smooth" : false)}
      alignToBottom
    />
  );
}
