// The chat window's header: the project and its live status, the Chat/Tasks
// switch and the actions (in a "More actions" menu on narrow windows).
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { ProjectContact } from "../../chat/contactsStore.ts";
import { formatMessageTime } from "../../chat/renderMessageText.tsx";
import { statusText } from "../../chat/statusText.ts";
import { BackIcon, InfoIcon, InviteIcon, MoreIcon } from "../../platform/icons.tsx";
import { isPublishedBoard, type ProjectProfile } from "../../boards/projectProfile.ts";
import { PublicBoardBadge } from "../../boards/PublicBoardBadge.tsx";

export type ChatTab = "chat" | "tasks";

export interface ChatHeaderProps {
  project: ProjectContact;
  narrow: boolean;
  onBack?: () => void;
  tab: ChatTab;
  onTab(tab: ChatTab): void;
  isAdmin: boolean;
  hasMessages: boolean;
  onInvite(): void;
  onClear(): void;
  onInfo(): void;
  // Opens the connect-an-agent dialog; admins only.
  onConnect?: () => void;
  // The project's board settings once read, and the board dialog for those
  // who may publish (admins and org admins).
  profile: ProjectProfile | null;
  canPublish: boolean;
  onBoard(): void;
}

// The header button's text and tooltip for the board dialog.
function boardAction(profile: ProjectProfile): { label: string; title: string } {
  return isPublishedBoard(profile) ? { label: "Board", title: "Public board settings" } : { label: "Publish", title: "Publish as a public board" };
}

function Status({ project }: { project: ProjectContact }) {
  if (project.isOnline) return <span className="chat-status online">{statusText(project.onlineMemberCount, project.onlineAgents.length)}</span>;
  if (project.lastSeen) return <span className="chat-status">last seen {formatMessageTime(project.lastSeen)}</span>;
  return <span className="chat-status">offline</span>;
}

// The menu's keys: arrows move between its items, Escape closes it, Tab leaves it.
function menuKeys(e: KeyboardEvent<HTMLDivElement>, close: () => void): void {
  const items = [...e.currentTarget.querySelectorAll<HTMLElement>('[role="menuitem"]')];
  const at = items.indexOf(document.activeElement as HTMLElement);
  const step: Record<string, number> = { ArrowDown: 1, ArrowUp: -1 };
  if (e.key in step) {
    e.preventDefault();
    items[(at + step[e.key]! + items.length) % items.length]?.focus();
  } else if (e.key === "Home" || e.key === "End") {
    e.preventDefault();
    items[e.key === "Home" ? 0 : items.length - 1]?.focus();
  } else if (e.key === "Escape") {
    e.preventDefault();
    e.stopPropagation();
    close();
  } else if (e.key === "Tab") {
    close();
  }
}

function MoreActions({ tab, onTab, isAdmin, hasMessages, onInvite, onClear, onConnect, profile, canPublish, onBoard }: Omit<ChatHeaderProps, "project" | "narrow" | "onBack" | "onInfo">) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", onDown);
    menu.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    return () => document.removeEventListener("pointerdown", onDown);
  }, [open]);
  // The focus goes back to the menu's button first, so a dialog the action opens returns it there.
  const close = () => {
    trigger.current?.focus();
    setOpen(false);
  };
  const act = (f: () => void) => () => {
    close();
    f();
  };
  return (
    <div className="menu-anchor" ref={box}>
      <button type="button" ref={trigger} className="icon-button" title="More actions" aria-label="More actions" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <MoreIcon />
      </button>
      {open && (
        <div className="menu" role="menu" ref={menu} onKeyDown={(e) => menuKeys(e, close)}>
          <button type="button" role="menuitem" onClick={act(() => onTab(tab === "chat" ? "tasks" : "chat"))}>
            {tab === "chat" ? "View tasks" : "View chat"}
          </button>
          {isAdmin && onConnect && (
            <button type="button" role="menuitem" onClick={act(onConnect)}>
              Connect agent
            </button>
          )}
          {canPublish && profile && (
            <button type="button" role="menuitem" onClick={act(onBoard)}>
              {boardAction(profile).title}
            </button>
          )}
          {isAdmin && (
            <button type="button" role="menuitem" onClick={act(onInvite)}>
              Invite member
            </button>
          )}
          {hasMessages && (
            <button type="button" role="menuitem" onClick={act(onClear)}>
              Clear chat history
            </button>
          )}
        </div>
      )}
    </div>
  );
}

export function ChatHeader(props: ChatHeaderProps) {
  const { project, narrow, onBack, tab, onTab, isAdmin, hasMessages, onInvite, onClear, onInfo, onConnect, profile, canPublish, onBoard } = props;
  const board = canPublish && profile ? boardAction(profile) : null;
  const name = project.name || project.id;
  return (
    <header className="chat-header">
      {narrow && onBack && (
        <button type="button" className="icon-button back" title="Back to projects" aria-label="Back to projects" onClick={onBack}>
          <BackIcon />
        </button>
      )}
      <span className="avatar" aria-hidden="true">
        {name[0]?.toUpperCase()}
        <span className={project.isOnline ? "dot online pulsing" : "dot"} />
      </span>
      <div className="chat-title">
        <h1>{name}</h1>
        <Status project={project} />
        {profile && isPublishedBoard(profile) && <PublicBoardBadge profile={profile} />}
      </div>
      {!narrow && (
        <>
          <div className="switch tabs" role="tablist" aria-label="View">
            <button type="button" role="tab" aria-selected={tab === "chat"} onClick={() => onTab("chat")}>
              Chat
            </button>
            <button type="button" role="tab" aria-selected={tab === "tasks"} onClick={() => onTab("tasks")}>
              Tasks
            </button>
          </div>
          {isAdmin && onConnect && (
            <button type="button" className="button small-button" title="Connect an agent" onClick={onConnect}>
              Agent
            </button>
          )}
          {board && (
            <button type="button" className="button small-button" title={board.title} onClick={onBoard}>
              {board.label}
            </button>
          )}
          {isAdmin && (
            <button type="button" className="icon-button" title="Invite member" aria-label="Invite member" onClick={onInvite}>
              <InviteIcon />
            </button>
          )}
          {hasMessages && (
            <button type="button" className="button small-button" title="Clear chat history" onClick={onClear}>
              Clear
            </button>
          )}
        </>
      )}
      <button type="button" className="icon-button" title="Project info" aria-label="Project info" onClick={onInfo}>
        <InfoIcon />
      </button>
      {narrow && (
        <MoreActions tab={tab} onTab={onTab} isAdmin={isAdmin} hasMessages={hasMessages} onInvite={onInvite} onClear={onClear} onConnect={onConnect} profile={profile} canPublish={canPublish} onBoard={onBoard} />
      )}
    </header>
  );
}
