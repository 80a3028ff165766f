// A dialog opened without a Radix trigger (from a menu, a shortcut, another
// dialog) would drop the focus on the page when it closes: this gives it back
// to whatever had it when the dialog opened, while that is still there.
import { useRef } from "react";

export interface ReturnFocusHandlers {
  onCloseAutoFocus(event: Event): void;
}

const focusedElement = (): HTMLElement | null => {
  const el = document.activeElement;
  return el instanceof HTMLElement && el !== document.body ? el : null;
};

export function useReturnFocus(open: boolean): ReturnFocusHandlers {
  const opener = useRef<HTMLElement | null>(null);
  const seenOpen = useRef(false);
  // Read while rendering the opening: by the time effects run, a field of the
  // dialog with autoFocus has already taken the focus.
  if (open !== seenOpen.current) {
    seenOpen.current = open;
    if (open) opener.current = focusedElement();
  }
  return {
    onCloseAutoFocus: (event) => {
      const el = opener.current;
      opener.current = null;
      if (!el?.isConnected) return;
      event.preventDefault();
      el.focus();
    },
  };
}
