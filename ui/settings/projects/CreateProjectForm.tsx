// "Create new project": the project and, on the desktop, its first local agent.
import { useState } from "react";
import { isDesktop } from "../../platform/hostIpc.ts";
import { contactsStore } from "../../chat/contactsStore.ts";
import { createProject } from "../../chat/projectApi.ts";
import { AgentFields, emptyAgentDraft } from "../../projectSetup/AgentFields.tsx";
import { cleanAgentName, kAgentNameRequired, needsDirectory } from "../../projectSetup/agentOptions.ts";
import { buildRegistration, registerAgent } from "../../agents/agentRegistration.ts";
import { OwnerSelect, useOwnerChoice } from "../../projectSetup/OwnerSelect.tsx";

export type CreateOutcome = { kind: "error" | "warning"; message: string } | null;

export function CreateProjectForm({ onDone, onCancel }: { onDone(outcome: CreateOutcome): void; onCancel(): void }) {
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [owner, setOwner, ownerOrgId] = useOwnerChoice();
  const [agent, setAgent] = useState(emptyAgentDraft);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const create = async () => {
    const agentName = cleanAgentName(agent.agentName);
    let problem: string | null = null;
    if (!name.trim()) problem = "Project name is required.";
    else if (isDesktop && !agentName) problem = kAgentNameRequired;
    else if (isDesktop && needsDirectory(agent.backend) && !agent.projectDir.trim()) problem = "Local directory is required.";
    setError(problem);
    if (problem) return;
    setBusy(true);
    const created = await createProject(name, description, ownerOrgId);
    if (!created.ok) {
      setBusy(false);
      setError(created.error);
      return;
    }
    let outcome: CreateOutcome = null;
    const project = contactsStore.getState().contacts.get(created.value.id);
    if (isDesktop && project && (agent.projectDir.trim() || !needsDirectory(agent.backend))) {
      const registered = await registerAgent(buildRegistration(project, { ...agent, agentName }));
      if (registered.kind === "error") {
        outcome = { kind: "error", message: `Project created, but the agent could not be registered: ${registered.message} Register it from the project card when ready.` };
      } else if (registered.kind === "warning") {
        outcome = { kind: "warning", message: "Project created. Agent not registered yet — will retry on next start." };
      }
    }
    setBusy(false);
    onDone(outcome);
  };

  return (
    <div className="create-project-form form">
      <h3>Create new project</h3>
      <label className="field">
        Project name
        <input value={name} placeholder="Project name, e.g. My Frontend App" onChange={(e) => setName(e.target.value)} />
      </label>
      <OwnerSelect label="Owner" value={owner} onChange={setOwner} />
      <label className="field">
        Description
        <input value={description} placeholder="Description (optional)" onChange={(e) => setDescription(e.target.value)} />
      </label>
      {isDesktop && (
        <AgentFields
          draft={agent}
          onChange={setAgent}
          templates
          directory
          directoryPlaceholder="Local path, e.g. C:\Users\you\Code\my-project"
          instructionsPlaceholder="Agent instructions (supports markdown). e.g. You write code but never run tests..."
          instructionsRows={8}
        />
      )}
      {error && <p className="form-error" role="alert">{error}</p>}
      <div className="row-start">
        <button type="button" className="button" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="button primary" disabled={busy} onClick={() => void create()}>
          {busy ? "Creating..." : isDesktop ? "Create & Link" : "Create"}
        </button>
      </div>
    </div>
  );
}
