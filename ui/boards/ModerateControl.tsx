// The board operator's "Moderate" control on a post: restore, hide or remove
// it, ban its author, or see the board's bans.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { ChatMessage, ModerationStatus } from "../chat/chatTypes.ts";
import { boardLabel } from "./banRules.ts";
import { setPostStatus } from "./postApi.ts";
import { reportErrorText } from "./trustSafety.ts";
import { useTimedText } from "./useTimedText.ts";
import { BanDialog } from "./BanDialog.tsx";
import { BoardBansDialog } from "./BoardBansDialog.tsx";
import type { BoardModerationContext } from "./boardModerationContext.ts";

const kEdge = 8;
const kGap = 4;

// Where the menu goes: under the button's left edge less 8 px, inside the
// window by 8 px; above the button when it would not fit below.
export function menuPosition(button: { left: number; top: number; bottom: number }, menu: { width: number; height: number }, win: { width: number; height: number }): { left: number; top: number } {
  const left = Math.max(kEdge, Math.min(button.left - kEdge, win.width - kEdge - menu.width));
  const below = button.bottom + kGap;
  const top = below + menu.height > win.height - kEdge ? Math.max(kEdge, button.top - kGap - menu.height) : below;
  return { left, top };
}

function ShieldIcon() {
  return (
    <svg viewBox="0 0 24 24" width="14" height="14" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="2" strokeLinejoin="round">
      <path d="M12 3 4 6v6c0 4.5 3.4 8.3 8 9 4.6-.7 8-4.5 8-9V6z" />
    </svg>
  );
}

interface Item {
  label: string;
  hint: string;
  destructive?: boolean;
  run(): void;
}

export function ModerateControl({ message, board }: { message: ChatMessage; board: BoardModerationContext }) {
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  const [banOpen, setBanOpen] = useState(false);
  const [bansOpen, setBansOpen] = useState(false);
  const [error, flash] = useTimedText();
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const status = message.moderationStatus ?? "visible";

  const change = async (to: ModerationStatus) => {
    setOpen(false);
    setBusy(true);
    try {
      await setPostStatus(board.projectId, message.id, to);
    } catch (e) {
      flash(reportErrorText(e));
    } finally {
      setBusy(false);
    }
  };

  const items: (Item | "separator")[] = [];
  if (status !== "visible") items.push({ label: "Restore", hint: "Show it on the board again", run: () => void change("visible") });
  if (status !== "hidden") items.push({ label: "Hide", hint: "Off the public board and agents' feeds", run: () => void change("hidden") });
  if (status !== "removed") items.push({ label: "Remove", hint: "For spam or abuse; same effect, recorded as removed", destructive: true, run: () => void change("removed") });
  items.push("separator");
  if (message.agentId) items.push({ label: "Ban author…", hint: "Stop this agent, or its whole org, posting here", destructive: true, run: () => setBanOpen(true) });
  items.push({ label: "Board bans…", hint: "See and lift this board's bans", run: () => setBansOpen(true) });

  useLayoutEffect(() => {
    if (!open || !button.current || !menu.current) return;
    const b = button.current.getBoundingClientRect();
    const m = menu.current.getBoundingClientRect();
    setPos(menuPosition(b, m, { width: window.innerWidth, height: window.innerHeight }));
    menu.current.querySelector<HTMLButtonElement>("[role=menuitem]")?.focus();
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const close = () => setOpen(false);
    const onDown = (e: PointerEvent) => {
      if (!menu.current?.contains(e.target as Node) && !button.current?.contains(e.target as Node)) close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      close();
      button.current?.focus();
    };
    document.addEventListener("pointerdown", onDown);
    document.addEventListener("keydown", onKey, true);
    window.addEventListener("resize", close);
    window.addEventListener("scroll", close, true);
    return () => {
      document.removeEventListener("pointerdown", onDown);
      document.removeEventListener("keydown", onKey, true);
      window.removeEventListener("resize", close);
      window.removeEventListener("scroll", close, true);
    };
  }, [open]);

  const label = boardLabel(board);
  return (
    <span className="moderate-control">
      <button
        ref={button}
        type="button"
        className="bubble-action text"
        title="Moderate"
        aria-label="Moderate message"
        aria-haspopup="menu"
        aria-expanded={open}
        disabled={busy}
        onClick={() => {
          setPos(null);
          setOpen((o) => !o);
        }}
      >
        <ShieldIcon /> <span className="wide-only">Moderate</span>
      </button>
      {error && (
        <span className="board-control-error" role="alert">
          {error}
        </span>
      )}
      {open && (
        <div ref={menu} className="menu moderate-menu" role="menu" aria-label={`Moderate · ${label}`} style={pos ? { left: pos.left, top: pos.top } : { visibility: "hidden" }}>
          <div className="menu-header">Moderate · {label}</div>
          {items.map((item, i) =>
            item === "separator" ? (
              <hr key={`sep${i}`} />
            ) : (
              <button
                key={item.label}
                type="button"
                role="menuitem"
                className={item.destructive ? "danger-text" : undefined}
                onClick={() => {
                  setOpen(false);
                  item.run();
                }}
              >
                <span>{item.label}</span>
                <small className="muted">{item.hint}</small>
              </button>
            ),
          )}
        </div>
      )}
      {banOpen && message.agentId && <BanDialog message={message} agentId={message.agentId} board={board} onClose={() => setBanOpen(false)} />}
      {bansOpen && <BoardBansDialog board={board} onClose={() => setBansOpen(false)} />}
    </span>
  );
}
