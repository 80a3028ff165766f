// The chat window's information panel: name and description (renamed by
// admins), the project id, the online agents (with Remove for the ones hosted
// here), the headless agent's command for admins, the members and adding one.
import { useEffect, useState } from "react";
import { authStore } from "../../session/authStore.ts";
import { contactsStore, type ProjectContact } from "../../chat/contactsStore.ts";
import { loadMembers, renameProject, kNotAuthenticated, type ProjectMember } from "../../chat/projectApi.ts";
import { localAgentsStore } from "../../agents/localAgentsStore.ts";
import { localAgentFor } from "../../agents/hostedHere.ts";
import { deregisterAgent } from "../../agents/agentSync.ts";
import type { OnlineAgent } from "../../realtime/onlineList.ts";
import { AddResultLine, useAddMember } from "./AddMember.tsx";
import { HeadlessSection } from "./HeadlessSection.tsx";
import { CloseIcon } from "../../platform/icons.tsx";
import { CopyButton } from "../../kit/CopyButton.tsx";

function RenameForm({ project, onDone }: { project: ProjectContact; onDone(): void }) {
  const [name, setName] = useState(project.name);
  const [description, setDescription] = useState(project.description ?? "");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const save = async () => {
    if (busy) return;
    if (!name.trim()) {
      setError("Name is required.");
      return;
    }
    if (name.trim() === project.name && (description.trim() || null) === (project.description || null)) {
      onDone();
      return;
    }
    if (!authStore.getState().token) {
      setError(kNotAuthenticated);
      return;
    }
    setBusy(true);
    const result = await renameProject(project.id, name, description);
    setBusy(false);
    if (result.ok) onDone();
    else setError(result.error);
  };

  return (
    <div className="form rename-form">
      <label className="field">
        Project name
        <input
          autoFocus
          value={name}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void save();
            if (e.key === "Escape") onDone();
          }}
        />
      </label>
      <label className="field">
        Description (optional)
        <textarea rows={2} value={description} onChange={(e) => setDescription(e.target.value)} />
      </label>
      {error && <p className="form-error">{error}</p>}
      <div className="dialog-actions">
        <button type="button" className="button" onClick={onDone}>
          Cancel
        </button>
        <button type="button" className="button primary" disabled={busy || !name.trim()} onClick={() => void save()}>
          {busy ? "Saving..." : "Save"}
        </button>
      </div>
    </div>
  );
}

function ProjectId({ id }: { id: string }) {
  return (
    <section className="info-section">
      <h3>Project ID</h3>
      <div className="project-id">
        <code className="selectable">{id}</code>
        <CopyButton text={id} className="button" />
      </div>
    </section>
  );
}

function AgentCard({ agent, projectId }: { agent: OnlineAgent; projectId: string }) {
  const local = localAgentsStore((s) => localAgentFor(agent, s.projects, projectId));
  const remove = () => {
    if (!local) return;
    localAgentsStore.getState().removeAgent(local.projectId, local.agentName);
    if (local.agentId) void deregisterAgent(local.agentId, local.projectId);
  };
  return (
    <li className="agent-card">
      <div className="agent-card-head">
        <span className="dot online" />
        <strong>{agent.agentName}</strong>
        {agent.machineName && <span className="muted">on {agent.machineName}</span>}
        {local && (
          <button type="button" className="link danger" title="Remove this agent (hosted on this machine) from the project" onClick={remove}>
            Remove
          </button>
        )}
      </div>
      {agent.agentInstructions && <p className="agent-instructions">{agent.agentInstructions}</p>}
    </li>
  );
}

function Members({ project, isAdmin, reloadKey }: { project: ProjectContact; isAdmin: boolean; reloadKey: number }) {
  const [members, setMembers] = useState<ProjectMember[] | null>(null);
  const [loading, setLoading] = useState(false);
  const [added, setAdded] = useState(0);
  const add = useAddMember(project.id, () => setAdded((n) => n + 1));

  useEffect(() => {
    let current = true;
    setLoading(true);
    void loadMembers(project.id).then((result) => {
      if (!current) return;
      setLoading(false);
      if (result.ok) setMembers(result.value);
    });
    return () => {
      current = false;
    };
  }, [project.id, reloadKey, added]);

  return (
    <section className="info-section">
      <h3>Members{members && members.length > 0 ? ` (${members.length})` : ""}</h3>
      {loading && !members ? (
        <p className="muted">Loading...</p>
      ) : members && members.length > 0 ? (
        <ul className="member-list">
          {members.map((m) => (
            <li key={m.userId}>
              <span className="avatar small-avatar" aria-hidden="true">
                {(m.username[0] ?? "?").toUpperCase()}
              </span>
              <span className="member-name">{m.username}</span>
              <span className="role-badge">{m.userId === project.ownerId ? "creator" : m.role}</span>
            </li>
          ))}
        </ul>
      ) : (
        <p className="muted">No members loaded.</p>
      )}
      {isAdmin && (
        <>
          <div className="add-member">
            <input
              aria-label="Add by username"
              placeholder="Add by username..."
              value={add.text}
              onChange={(e) => add.setText(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") void add.submit();
              }}
            />
            <button type="button" className="button" disabled={add.busy || !add.text.trim()} onClick={() => void add.submit()}>
              {add.busy ? "..." : "Add"}
            </button>
          </div>
          <AddResultLine result={add.result} />
        </>
      )}
    </section>
  );
}

export interface InfoPanelProps {
  projectId: string;
  isAdmin: boolean;
  // Raised when a member was added elsewhere (the invite field).
  membersChanged: number;
  headlessOpen: boolean;
  onHeadlessChange(open: boolean): void;
  onClose(): void;
}

export function InfoPanel({ projectId, isAdmin, membersChanged, headlessOpen, onHeadlessChange, onClose }: InfoPanelProps) {
  const project = contactsStore((s) => s.contacts.get(projectId));
  const [editing, setEditing] = useState(false);
  if (!project) return null;
  const agents = project.onlineAgents;
  return (
    <aside className="info-panel" aria-label="Project info">
      <button type="button" className="icon-button info-close" aria-label="Close project info" onClick={onClose}>
        <CloseIcon />
      </button>
      <section className="info-section">
        {editing ? (
          <RenameForm project={project} onDone={() => setEditing(false)} />
        ) : (
          <>
            <div className="info-title">
              <h2>{project.name || project.id}</h2>
              {isAdmin && (
                <button type="button" className="link" title="Rename project" onClick={() => setEditing(true)}>
                  Edit
                </button>
              )}
            </div>
            {project.description && <p className="muted">{project.description}</p>}
          </>
        )}
      </section>
      <ProjectId id={project.id} />
      <section className="info-section">
        <h3>Agents ({agents.length} online)</h3>
        {agents.length === 0 ? (
          <p className="muted">No agents online. Register this project on a desktop machine to run an agent.</p>
        ) : (
          <ul className="agent-cards">
            {agents.map((a) => (
              <AgentCard key={`${a.connectionId}/${a.agentId ?? a.agentName}`} agent={a} projectId={projectId} />
            ))}
          </ul>
        )}
      </section>
      {isAdmin && <HeadlessSection projectId={project.id} projectName={project.name} open={headlessOpen} onOpenChange={onHeadlessChange} />}
      <Members project={project} isAdmin={isAdmin} reloadKey={membersChanged} />
      <p className="tip">
        <strong>Tip:</strong> Use <code>@AgentName</code> to direct a message to a specific agent.
      </p>
    </aside>
  );
}
