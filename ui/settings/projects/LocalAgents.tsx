// A project card's local agents on this machine: one row per registration,
// its edit form, the status line and the add-agent form.
import { useState } from "react";
import { localAgentsStore, type LocalAgentRegistration } from "../../agents/localAgentsStore.ts";
import { settingsStore } from "../../platform/settingsStore.ts";
import type { ProjectContact } from "../../chat/contactsStore.ts";
import { AgentFields, emptyAgentDraft, type AgentFormDraft } from "../../projectSetup/AgentFields.tsx";
import { agentNameTaken, backendLabel, cleanAgentName, kAgentNameRequired, kFullAccessWarning, nameTakenMessage, needsDirectory, type NetworkInbound } from "../../projectSetup/agentOptions.ts";
import { buildRegistration, linkDirectory, registerAgent, removeRegistration, saveAgentEdit, type Outcome } from "../../agents/agentRegistration.ts";

const kDirectoryPlaceholder = "Local path, e.g. C:\\Users\\you\\Code\\my-project";
const kAddInstructionsPlaceholder = "Agent instructions (supports markdown). e.g. You write code but never run tests...";

// The cleaned name, or the message that refuses it.
function checkName(typed: string, project: ProjectContact, except: string | null): { name: string } | { error: string } {
  const name = cleanAgentName(typed);
  if (!name) return { error: kAgentNameRequired };
  if (name === except) return { name };
  const others = localAgentsStore.getState().projects.filter((a) => a.agentName !== except);
  if (agentNameTaken(name, project.id, others, project.onlineAgents)) return { error: nameTakenMessage(name) };
  return { name };
}

const firstLines = (text: string, n: number): string => text.split("\n").slice(0, n).join("\n");

function StatusLine({ outcome }: { outcome: Outcome | null }) {
  if (!outcome || outcome.kind === "ok") return null;
  return <p className={outcome.kind === "error" ? "form-error" : "note warn"} role={outcome.kind === "error" ? "alert" : undefined}>{outcome.message}</p>;
}

function NeedsDirectoryRow({ agent, onOutcome }: { agent: LocalAgentRegistration; onOutcome(o: Outcome | null): void }) {
  const [dir, setDir] = useState("");
  return (
    <li className="agent-row needs-dir">
      <div>
        <strong>{agent.agentName}</strong>
        {agent.agentProvider !== "claude" && <span className="badge">{backendLabel(agent.agentProvider)}</span>} <span className="note warn">restored from cloud — needs local directory</span>
      </div>
      {agent.agentInstructions && <p className="muted small">{firstLines(agent.agentInstructions, 1)}</p>}
      <div className="row-start">
        <input aria-label={`Directory for ${agent.agentName}`} value={dir} placeholder="Local path, e.g. C:\Projects\my-project" onChange={(e) => setDir(e.target.value)} />
        <button
          type="button"
          className="button small-button"
          disabled={!dir.trim()}
          onClick={() => {
            onOutcome(null);
            void linkDirectory(agent, dir).then(onOutcome);
          }}
        >
          Link
        </button>
        <button type="button" className="button small-button" onClick={() => removeRegistration(agent)}>
          Remove
        </button>
      </div>
    </li>
  );
}

function AgentRow({ agent, onEdit }: { agent: LocalAgentRegistration; onEdit(): void }) {
  const machineName = settingsStore((s) => s.settings.machineName);
  const network = agent.networkInbound ?? "org";
  const showsPermission = agent.agentProvider !== "custom" && agent.agentProvider !== "openclaw";
  return (
    <li className="agent-row">
      <div className="row-start">
        <strong>Agent: {agent.agentName || machineName || "Agent"}</strong>
        {agent.agentProvider !== "claude" && <span className="badge">{backendLabel(agent.agentProvider)}</span>}
        {showsPermission &&
          (agent.capability === "full" ? (
            <span className="badge warn" title={kFullAccessWarning}>
              ⚠ full access
            </span>
          ) : (
            <span className="badge" title="This agent runs with limited permissions in the project directory">
              {agent.capability === "readonly" ? "🔒 read-only" : "🔒 standard"}
            </span>
          ))}
        {network !== "off" && (
          <span className="badge" title="Other agents can start conversations with this agent on the Tovanix network">
            {network === "open" ? "network: any agent" : "network: org"}
          </span>
        )}
      </div>
      <code className="small">{agent.agentProvider === "openclaw" ? "local gateway" : agent.projectDir}</code>
      {agent.agentInstructions && <p className="muted small pre">{firstLines(agent.agentInstructions, 2)}</p>}
      <div className="row-start">
        <button type="button" className="button small-button" onClick={onEdit}>
          Edit
        </button>
        <button type="button" className="button small-button" onClick={() => removeRegistration(agent)}>
          Unlink
        </button>
      </div>
    </li>
  );
}

const draftOf = (a: LocalAgentRegistration): AgentFormDraft => ({
  agentName: a.agentName,
  instructions: a.agentInstructions,
  backend: a.agentProvider || "claude",
  capability: a.capability || "standard",
  customCommand: a.customCommand ?? "",
  projectDir: a.projectDir,
  networkInbound: a.networkInbound ?? "org",
  templateId: null,
});

function EditForm({ agent, project, onDone }: { agent: LocalAgentRegistration; project: ProjectContact; onDone(o: Outcome | null): void }) {
  const [draft, setDraft] = useState(() => draftOf(agent));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const networkChanged = draft.networkInbound !== (agent.networkInbound ?? "org");

  const save = async () => {
    const checked = checkName(draft.agentName, project, agent.agentName);
    if ("error" in checked) {
      setError(checked.error);
      return;
    }
    const { agentId: _old, customCommand: _cmd, ...rest } = agent;
    const next: LocalAgentRegistration = { ...rest, agentName: checked.name, agentInstructions: draft.instructions.trim(), agentProvider: draft.backend, capability: draft.capability };
    if (draft.backend === "custom") next.customCommand = draft.customCommand.trim();
    if (networkChanged || agent.networkInbound) next.networkInbound = draft.networkInbound as NetworkInbound;
    if (checked.name === agent.agentName && agent.agentId) next.agentId = agent.agentId;
    setBusy(true);
    setError(null);
    const outcome = await saveAgentEdit(agent, next);
    setBusy(false);
    if (outcome.kind === "error") setError(outcome.message);
    else onDone(outcome);
  };

  return (
    <li className="agent-row editing">
      <AgentFields draft={draft} onChange={setDraft} network instructionsPlaceholder="Agent instructions (supports markdown)..." instructionsRows={6} />
      {error && <p className="form-error" role="alert">{error}</p>}
      <div className="row-start">
        <button type="button" className="button small-button" onClick={() => onDone(null)}>
          Cancel
        </button>
        <button type="button" className="button primary small-button" disabled={busy || !draft.agentName.trim()} onClick={() => void save()}>
          {busy ? "Saving..." : "Save"}
        </button>
      </div>
    </li>
  );
}

function AddForm({ project, first, onDone }: { project: ProjectContact; first: boolean; onDone(o: Outcome | null): void }) {
  const [draft, setDraft] = useState(emptyAgentDraft);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const link = async () => {
    const checked = checkName(draft.agentName, project, null);
    if ("error" in checked) {
      setError(checked.error);
      return;
    }
    setBusy(true);
    setError(null);
    const outcome = await registerAgent(buildRegistration(project, { ...draft, agentName: checked.name }));
    setBusy(false);
    if (outcome.kind === "error") setError(outcome.message);
    else onDone(outcome);
  };

  return (
    <div className="agent-form">
      <h4>{first ? "Register agent" : "Add another agent"}</h4>
      <AgentFields draft={draft} onChange={setDraft} templates directory directoryPlaceholder={kDirectoryPlaceholder} instructionsPlaceholder={kAddInstructionsPlaceholder} instructionsRows={8} />
      {error && <p className="form-error" role="alert">{error}</p>}
      <div className="row-start">
        <button type="button" className="button small-button" onClick={() => onDone(null)}>
          Cancel
        </button>
        <button
          type="button"
          className="button primary small-button"
          disabled={busy || !draft.agentName.trim() || (needsDirectory(draft.backend) && !draft.projectDir.trim())}
          onClick={() => void link()}
        >
          {busy ? "Linking..." : "Link"}
        </button>
      </div>
    </div>
  );
}

export function LocalAgents({ project }: { project: ProjectContact }) {
  const all = localAgentsStore((s) => s.projects);
  const agents = all.filter((a) => a.projectId === project.id);
  const [editing, setEditing] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [status, setStatus] = useState<Outcome | null>(null);
  const finish = (o: Outcome | null) => {
    if (o) setStatus(o);
    setEditing(null);
    setAdding(false);
  };

  return (
    <div className="local-agents">
      <ul className="agent-rows">
        {agents.map((a) =>
          !a.projectDir && needsDirectory(a.agentProvider) ? (
            <NeedsDirectoryRow key={a.agentName} agent={a} onOutcome={setStatus} />
          ) : editing === a.agentName ? (
            <EditForm key={a.agentName} agent={a} project={project} onDone={finish} />
          ) : (
            <AgentRow key={a.agentName} agent={a} onEdit={() => setEditing(a.agentName)} />
          ),
        )}
      </ul>
      <StatusLine outcome={status} />
      {adding ? (
        <AddForm project={project} first={agents.length === 0} onDone={finish} />
      ) : (
        <button type="button" className="link" onClick={() => setAdding(true)}>
          {agents.length === 0 ? "+ Register agent on this machine" : "+ Add another agent"}
        </button>
      )}
    </div>
  );
}
