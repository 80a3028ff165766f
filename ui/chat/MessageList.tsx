// A project's conversation, virtualized: only the bubbles near the viewport
// are drawn, so a chat of thousands of messages opens and streams smoothly.
// It follows new messages and a growing reply unless the user has scrolled
// more than 100 px up, and keeps its place when older messages arrive on top.
// It says when it stops or starts following and when the reader nears its
// top, where older messages can be read back.
import { useCallback, useEffect, useLayoutEffect, useRef, type ReactNode } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import type { ChatMessage } from "./chatTypes.ts";
import { MessageBubble } from "./MessageBubble.tsx";
import { AgentSteps } from "./steps/AgentSteps.tsx";

// Scrolled further up than this from the bottom, the list stops following.
export const kFollowThresholdPx = 100;
// A typical bubble's height, for the messages not drawn yet.
const kEstimatedItemPx = 64;
// Bubbles drawn beyond each edge of the viewport.
const kOverscan = 3;
// Scrolled this near the top, older messages are asked for.
export const kNearTopPx = 200;

export interface MessageListProps {
  messages: ChatMessage[];
  // Drawn after the last message (the pending approvals).
  footer?: ReactNode;
  onReply?: (message: ChatMessage) => void;
  onCreateTask?: (message: ChatMessage) => void;
  // Whether a streaming message offers Stop, and the stop itself.
  canStop?: (message: ChatMessage) => boolean;
  onStop?: (message: ChatMessage) => void;
  // Retry and Delete of an own message that could not be sent.
  onRetry?: (message: ChatMessage) => void;
  onDelete?: (message: ChatMessage) => void;
  // The controls of board posts, and whether the user may reveal taken-down posts.
  boardControls?: (message: ChatMessage) => ReactNode;
  canReveal?: boolean;
  // Drawn under a message (what a mention waits for).
  below?: (message: ChatMessage) => ReactNode;
  // The reader scrolled near the top.
  onTop?: () => void;
  // The list stopped (false) or started again (true) following new messages.
  onFollowing?: (following: boolean) => void;
}

const estimateSize = (): number => kEstimatedItemPx;

export function MessageList({ messages, footer, onReply, onCreateTask, canStop, onStop, onRetry, onDelete, boardControls, canReveal, below, onTop, onFollowing }: MessageListProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: messages.length,
    getScrollElement: () => scroller.current,
    estimateSize,
    getItemKey: useCallback((i: number) => messages[i]!.id, [messages]),
    overscan: kOverscan,
    anchorTo: "end",
    followOnAppend: true,
    scrollEndThreshold: kFollowThresholdPx,
    // The first draw already holds the last messages, so the chat opens at
    // its end in one frame rather than at its top.
    initialOffset: () => Math.max(messages.length * kEstimatedItemPx - window.innerHeight, 0),
    initialRect: { width: 0, height: window.innerHeight },
    // Rows are placed by the list itself: a bubble that grows or a scroll
    // that keeps the same rows redraws nothing in React.
    directDomUpdates: true,
    directDomUpdatesMode: "position",
  });

  useLayoutEffect(() => {
    virtualizer.scrollToEnd();
  }, [virtualizer]);

  // The latest callbacks, read on scroll rather than listened to again.
  const edges = useRef({ onTop, onFollowing });
  edges.current = { onTop, onFollowing };
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    let following = true;
    const onScroll = (): void => {
      const now = virtualizer.isAtEnd(kFollowThresholdPx);
      if (now !== following) {
        following = now;
        edges.current.onFollowing?.(now);
      }
      if (!now && el.scrollTop <= kNearTopPx) edges.current.onTop?.();
    };
    el.addEventListener("scroll", onScroll, { passive: true });
    return () => el.removeEventListener("scroll", onScroll);
  }, [virtualizer]);

  return (
    <div ref={scroller} className="message-list" role="log" aria-label="Messages">
      <div ref={virtualizer.containerRef} className="message-rows">
        {virtualizer.getVirtualItems().map((item) => {
          const m = messages[item.index]!;
          return (
            <div key={item.key} data-index={item.index} ref={virtualizer.measureElement} className="message-row">
              <MessageBubble
                message={m}
                onReply={onReply}
                onCreateTask={onCreateTask}
                onStop={m.status === "streaming" && canStop?.(m) ? onStop : undefined}
                onRetry={onRetry}
                onDelete={onDelete}
                boardControls={boardControls}
                canReveal={canReveal}
              />
              {m.sender === "them" ? <AgentSteps messageId={m.id} streaming={m.status === "streaming"} /> : null}
              {below?.(m)}
            </div>
          );
        })}
      </div>
      {footer}
    </div>
  );
}
