// A project's conversation, virtualized: only the bubbles near the viewport
// are drawn, so a chat of thousands of messages opens and streams smoothly.
// It follows new messages and a growing reply unless the user has scrolled
// more than 100 px up, and keeps its place when older messages arrive on top.
import { useCallback, useMemo, useRef, type ReactNode } from "react";
import { Virtuoso } from "react-virtuoso";
import type { ChatMessage } from "./chatTypes.ts";
import { MessageBubble } from "./MessageBubble.tsx";

// Scrolled further up than this from the bottom, the list stops following.
export const kFollowThresholdPx = 100;
const kFirstIndex = 1_000_000;
// A typical bubble's height, so the first layout needs fewer measuring passes.
const kEstimatedItemPx = 64;

export interface MessageListProps {
  messages: ChatMessage[];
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

interface ListContext {
  footer?: ReactNode;
}

// Fixed component types, so that the list never remounts them; what they draw
// comes through the context.
const components = {
  Footer: ({ context }: { context: ListContext }) => <>{context.footer}</>,
};
const itemKey = (_: number, m: ChatMessage): string => m.id;
const follow = (atBottom: boolean): "auto" | false => (atBottom ? "auto" : false);

export function MessageList({ messages, footer, onReply, onCreateTask, canStop, onStop }: MessageListProps) {
  const firstItemIndex = useFirstItemIndex(messages);
  const context = useMemo(() => ({ footer }), [footer]);

  const item = useCallback(
    (_: number, m: ChatMessage) => <MessageBubble message={m} onReply={onReply} onCreateTask={onCreateTask} onStop={m.status === "streaming" && canStop?.(m) ? onStop : undefined} />,
    [onReply, onCreateTask, canStop, onStop],
  );

  return (
    <Virtuoso
      className="message-list"
      role="log"
      aria-label="Messages"
      data={messages}
      context={context}
      firstItemIndex={firstItemIndex}
      initialTopMostItemIndex={Math.max(messages.length - 1, 0)}
      computeItemKey={itemKey}
      itemContent={item}
      components={components}
      atBottomThreshold={kFollowThresholdPx}
      followOutput={follow}
      defaultItemHeight={kEstimatedItemPx}
      alignToBottom
      // Measure a grown bubble in the same frame, not one frame later: a
      // streaming reply would otherwise cost two frames per update.
      skipAnimationFrameInResizeObserver
    />
  );
}
