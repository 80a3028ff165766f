// "Create a project": the project and, on the desktop, its first local agent.
// A project that exists stays created; a failed registration can be retried.
import { useState } from "react";
import { BackIcon } from "../../platform/icons.tsx";
import { isDesktop } from "../../platform/hostIpc.ts";
import { authStore } from "../../session/authStore.ts";
import { contactsStore, projectChannelName } from "../../chat/contactsStore.ts";
import { createProject } from "../../chat/projectApi.ts";
import { emptyAgentDraft, withTemplate, BackendSelect, CommandTemplateField, TemplateButtons } from "../../projectSetup/AgentFields.tsx";
import { needsDirectory } from "../../projectSetup/agentOptions.ts";
import { buildRegistration, registerAgent } from "../../agents/agentRegistration.ts";
import { OwnerSelect, useOwnerChoice } from "../../projectSetup/OwnerSelect.tsx";

// ASCII letters, digits, space, "_" and "-", with runs of spaces made one.
export function cleanOnboardingAgentName(typed: string): string {
  return typed.replace(/[^A-Za-z0-9 _-]/g, "").replace(/ {2,}/g, " ").trim();
}

interface Created {
  id: string;
  name: string;
}

export default function CreateFlow({ onBack, onCreated }: { onBack(): void; onCreated(projectId: string, name: string): void }) {
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [owner, setOwner, ownerOrgId] = useOwnerChoice();
  const [agent, setAgent] = useState(emptyAgentDraft);
  const [created, setCreated] = useState<Created | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const setAgentField = (patch: Partial<typeof agent>) => setAgent((a) => ({ ...a, ...patch }));

  const submit = async () => {
    if (busy) return;
    const agentName = cleanOnboardingAgentName(agent.agentName);
    let problem: string | null = null;
    if (!created && !name.trim()) problem = "Project name is required.";
    else if (isDesktop && !agentName) problem = "Agent name is required (alphanumeric, no spaces).";
    else if (isDesktop && needsDirectory(agent.backend) && !agent.projectDir.trim()) problem = "Local project directory is required.";
    else if (!authStore.getState().token) problem = "Not authenticated.";
    setError(problem);
    if (problem) return;
    setBusy(true);
    let project = created;
    if (!project) {
      const result = await createProject(name, description, ownerOrgId);
      if (!result.ok) {
        setBusy(false);
        setError(result.error);
        return;
      }
      project = result.value;
      setCreated(project);
    }
    if (isDesktop && (agent.projectDir.trim() || !needsDirectory(agent.backend))) {
      const channel = contactsStore.getState().contacts.get(project.id)?.ablyChannelName ?? projectChannelName(project.id);
      const outcome = await registerAgent(buildRegistration({ ...project, ablyChannelName: channel }, { ...agent, agentName }));
      setBusy(false);
      if (outcome.kind === "error") {
        setError(`The project was created, but the agent could not be registered: ${outcome.message}`);
        return;
      }
      if (outcome.kind === "warning") {
        setNotice(outcome.message);
        return;
      }
    }
    setBusy(false);
    onCreated(project.id, project.name);
  };

  const mainLabel = busy ? (created ? "Registering agent..." : "Creating...") : created ? "Retry agent registration" : isDesktop ? "Create project & register agent" : "Create project";

  return (
    <div className="onboarding-flow form">
      <button type="button" className="icon-button" aria-label="Back" onClick={onBack}>
        <BackIcon />
      </button>
      <h2>Create a project</h2>
      <p className="muted">A project is a shared workspace. Team members and AI agents join projects to collaborate in real time.</p>
      <label className="field">
        Project name
        <input value={name} disabled={created !== null} placeholder="e.g. My App" onChange={(e) => setName(e.target.value)} />
      </label>
      <label className="field">
        Description (optional)
        <input value={description} disabled={created !== null} placeholder="What is this project about?" onChange={(e) => setDescription(e.target.value)} />
      </label>
      <OwnerSelect label="Organization" value={owner} disabled={created !== null} onChange={setOwner} />
      {isDesktop && (
        <>
          <div className="field">
            Pick a role for your agent
            <span className="muted small">
              The role sets its personality and its permissions — a Reviewer can only read, a Coder can edit & run commands in this project. You can change it later.
            </span>
            <TemplateButtons
              selected={agent.templateId}
              onChoose={(t) => {
                setAgent((a) => withTemplate(a, t));
                setError(null);
              }}
            />
          </div>
          <label className="field">
            Agent name
            <input value={agent.agentName} placeholder="e.g. Coder (no spaces)" onChange={(e) => setAgentField({ agentName: e.target.value })} />
          </label>
          <BackendSelect value={agent.backend} onChange={(backend) => setAgentField({ backend })} />
          {agent.backend === "openclaw" ? (
            <p className="note muted">Auto-connects to your local OpenClaw gateway. Make sure it's running.</p>
          ) : (
            <label className="field">
              Local project directory
              <input value={agent.projectDir} placeholder="e.g. C:\Users\you\Code\my-project" onChange={(e) => setAgentField({ projectDir: e.target.value })} />
            </label>
          )}
          {agent.backend === "custom" && <CommandTemplateField value={agent.customCommand} onChange={(customCommand) => setAgentField({ customCommand })} />}
          <label className="field">
            <span>
              Agent instructions <span className="muted">(optional)</span>
            </span>
            <textarea rows={5} value={agent.instructions} placeholder="System prompt prepended to every agent call..." onChange={(e) => setAgentField({ instructions: e.target.value })} />
          </label>
        </>
      )}
      {error && <p className="form-error" role="alert">{error}</p>}
      {notice && <p className="note warn">{notice}</p>}
      <div className="row-start">
        {!notice && (
          <button type="button" className="button primary" disabled={busy} onClick={() => void submit()}>
            {mainLabel}
          </button>
        )}
        {created && (
          <button type="button" className="button" disabled={busy} onClick={() => onCreated(created.id, created.name)}>
            {notice ? "Continue to project" : "Continue without an agent"}
          </button>
        )}
      </div>
    </div>
  );
}
