// The emoji button of the composer and its picker, loaded on first use into
// its own bundle chunk.
import { lazy, Suspense, useEffect, useRef } from "react";

const EmojiPicker = lazy(() => import("emoji-picker-react"));

interface EmojiPickerButtonProps {
  open: boolean;
  disabled: boolean;
  onOpenChange(open: boolean): void;
  onPick(emoji: string): void;
}

export function EmojiPickerButton({ open, disabled, onOpenChange, onPick }: EmojiPickerButtonProps) {
  const wrapper = useRef<HTMLSpanElement>(null);
  const button = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!open) return;
    const closeOutside = (e: MouseEvent) => {
      if (e.target instanceof Node && wrapper.current?.contains(e.target)) return;
      onOpenChange(false);
    };
    document.addEventListener("mousedown", closeOutside);
    return () => document.removeEventListener("mousedown", closeOutside);
  }, [open, onOpenChange]);

  return (
    <span className="emoji-wrapper" ref={wrapper}>
      <button type="button" ref={button} className="icon-button" aria-label="Insert emoji" aria-expanded={open} disabled={disabled} onClick={() => onOpenChange(!open)}>
        ☺
      </button>
      {open ? (
        <div
          className="emoji-popover"
          role="dialog"
          aria-label="Emoji picker"
          onKeyDown={(e) => {
            // Escape closes the picker and gives the focus back to its button.
            if (e.key !== "Escape") return;
            e.stopPropagation();
            button.current?.focus();
            onOpenChange(false);
          }}
        >
          <Suspense fallback={<div className="emoji-loading">…</div>}>
            <EmojiPicker emojiStyle="native" colorScheme="dark" lazyLoadEmojis onEmojiClick={(data) => onPick(data.emoji)} />
          </Suspense>
        </div>
      ) : null}
    </span>
  );
}
