// The main window's sidebar: the project list in its two groups, the refresh
// and "New Project" buttons, "My agents" and the signed-in user's footer.
import { memo, useMemo, useState } from "react";
import { isDesktop } from "../platform/hostIpc.ts";
import { Logo } from "../platform/Logo.tsx";
import { settingsStore } from "../platform/settingsStore.ts";
import { authStore } from "../session/authStore.ts";
import { contactsStore, type ProjectContact } from "../chat/contactsStore.ts";
import { messagesStore } from "../chat/messagesStore.ts";
import { formatMessageTime } from "../chat/renderMessageText.tsx";
import { trustStore } from "../agents/trustStore.ts";
import { BotIcon, FolderIcon, GearIcon, RefreshIcon } from "../platform/icons.tsx";

const kPreviewLength = 50;
const kNoProjectsHint = isDesktop ? "Click + New Project above to get started" : "Click + New Project above, or ask a team admin to invite you";

export interface SidebarProps {
  selectedId: string | null;
  onSelect(projectId: string): void;
  onNewProject(): void;
  onMyAgents(): void;
  onSettings(): void;
}

const initial = (text: string): string => (text.trim()[0] ?? "?").toUpperCase();

function Avatar({ name, online }: { name: string; online: boolean }) {
  return (
    <span className="avatar" aria-hidden="true">
      {initial(name)}
      <span className={online ? "dot online" : "dot"} />
    </span>
  );
}

const ProjectRow = memo(function ProjectRow({ project, selected, onSelect }: { project: ProjectContact; selected: boolean; onSelect(id: string): void }) {
  const last = messagesStore((s) => s.messages[project.id]?.at(-1));
  const waiting = trustStore((s) => s.pending.some((a) => a.projectId === project.id));
  // Formatting a time is slow enough to matter at 20 chunks a second.
  const time = useMemo(() => (last ? formatMessageTime(last.timestamp) : ""), [last?.timestamp]);
  let preview: string;
  if (!last) preview = project.isOnline ? "online" : "offline";
  else if (!last.text && last.status === "streaming") preview = "typing…";
  else preview = last.text.slice(0, kPreviewLength);
  return (
    <li>
      <button type="button" className="project-row" aria-current={selected ? "true" : undefined} data-project-id={project.id} onClick={() => onSelect(project.id)}>
        <Avatar name={project.name || project.id} online={project.isOnline} />
        <span className="project-row-body">
          <span className="project-row-top">
            <span className="project-row-name">{project.name || project.id}</span>
            {time && <span className="project-row-time">{time}</span>}
          </span>
          <span className="project-row-preview">
            {waiting && <span className="approval-badge">approval needed</span>} {preview}
          </span>
        </span>
      </button>
    </li>
  );
});

function Group({ title, projects, selectedId, onSelect }: { title: string; projects: ProjectContact[]; selectedId: string | null; onSelect(id: string): void }) {
  if (projects.length === 0) return null;
  return (
    <section className="project-group" aria-label={title}>
      <h2 className="project-group-title">
        {title} — {projects.length}
      </h2>
      <ul className="project-rows">
        {projects.map((p) => (
          <ProjectRow key={p.id} project={p} selected={p.id === selectedId} onSelect={onSelect} />
        ))}
      </ul>
    </section>
  );
}

function RefreshButton() {
  const [busy, setBusy] = useState(false);
  const refresh = () => {
    const { token } = authStore.getState();
    const baseUrl = settingsStore.getState().settings.apiBaseUrl;
    if (!token || !baseUrl) return;
    setBusy(true);
    contactsStore
      .getState()
      .loadFromServer(baseUrl, token)
      .catch(() => {})
      .finally(() => setBusy(false));
  };
  return (
    <button type="button" className={busy ? "icon-button spinning" : "icon-button"} title="Refresh projects" aria-label="Refresh projects" disabled={busy} onClick={refresh}>
      <RefreshIcon />
    </button>
  );
}

export function Sidebar({ selectedId, onSelect, onNewProject, onMyAgents, onSettings }: SidebarProps) {
  const contacts = contactsStore((s) => s.contacts);
  const username = authStore((s) => s.username);
  const list = [...contacts.values()];
  const active = list.filter((p) => p.isOnline);
  const offline = list.filter((p) => !p.isOnline);

  return (
    <nav className="sidebar" aria-label="Projects">
      <header className="sidebar-header">
        <Logo size={28} />
        <span className="sidebar-product">Tovanix</span>
        <RefreshButton />
      </header>
      <button type="button" className="button primary new-project" onClick={onNewProject}>
        + New Project
      </button>
      <div className="sidebar-list">
        {list.length === 0 ? (
          <div className="sidebar-empty">
            <FolderIcon />
            <p>No projects yet</p>
            <p className="muted">{kNoProjectsHint}</p>
          </div>
        ) : (
          <>
            <Group title="Active" projects={active} selectedId={selectedId} onSelect={onSelect} />
            <Group title="Offline" projects={offline} selectedId={selectedId} onSelect={onSelect} />
          </>
        )}
        <button type="button" className="project-row my-agents" onClick={onMyAgents}>
          <span className="avatar" aria-hidden="true">
            <BotIcon />
          </span>
          <span className="project-row-body">
            <span className="project-row-name">My agents</span>
            <span className="project-row-preview">Claimed &amp; hosted</span>
          </span>
        </button>
      </div>
      <button type="button" className="sidebar-footer" title="Settings" onClick={onSettings}>
        <Avatar name={username ?? "?"} online />
        {username ? (
          <span className="sidebar-user" data-testid="username">
            {username}
          </span>
        ) : <em className="sidebar-user muted">not logged in</em>}
        <GearIcon />
      </button>
    </nav>
  );
}
