// The bar above the composer while replying: whom and what, and a way out.
import type { ChatMessage } from "./chatTypes.ts";

export function ReplyBanner({ replyTo, onCancel }: { replyTo: ChatMessage; onCancel(): void }) {
  const firstLine = replyTo.text.split("\n", 1)[0] ?? "";
  return (
    <div className="reply-banner" role="group" aria-label="Reply">
      <div className="reply-banner-body">
        <span className="reply-banner-name">Replying to {replyTo.senderName}</span>
        <span className="reply-banner-text">{firstLine}</span>
      </div>
      <button type="button" className="icon-button" aria-label="Cancel reply" onClick={onCancel}>
        ×
      </button>
    </div>
  );
}
