// "Projects": every project the user belongs to, its links and, on the
// desktop, the local agents this machine runs for it.
import { useState } from "react";
import { isDesktop } from "../../platform/hostIpc.ts";
import { contactsStore } from "../../chat/contactsStore.ts";
import { kDownloadsUrl } from "../../platform/buildConfig.ts";
import { ProjectCard } from "./ProjectCard.tsx";
import { CreateProjectForm, type CreateOutcome } from "./CreateProjectForm.tsx";

function WebNotice() {
  return (
    <div className="web-notice">
      <strong>You’re on the web client</strong>
      <p className="muted">Agents need a host machine to run. Install the Desktop App to manage local agents, or use the headless CLI on any server.</p>
      <div className="row-start">
        <a href={kDownloadsUrl} target="_blank" rel="noreferrer">
          Get the Desktop App →
        </a>
        <a href={`${kDownloadsUrl}#cli`} target="_blank" rel="noreferrer">
          View headless CLI option
        </a>
      </div>
    </div>
  );
}

export default function ProjectsSection() {
  const contacts = contactsStore((s) => s.contacts);
  const projects = [...contacts.values()];
  const [creating, setCreating] = useState(false);
  const [outcome, setOutcome] = useState<CreateOutcome>(null);

  return (
    <div className="settings-sections projects-section">
      {isDesktop ? <p className="muted">All projects you belong to. Projects registered on this machine will run an AI agent.</p> : <WebNotice />}
      {projects.length === 0 ? (
        <p className="muted">No projects yet. Create one below.</p>
      ) : (
        <ul className="project-cards">
          {projects.map((p) => (
            <ProjectCard key={p.id} project={p} />
          ))}
        </ul>
      )}
      {outcome && <p className={outcome.kind === "error" ? "form-error" : "note warn"} role={outcome.kind === "error" ? "alert" : undefined}>{outcome.message}</p>}
      {creating ? (
        <CreateProjectForm
          onCancel={() => setCreating(false)}
          onDone={(o) => {
            setOutcome(o);
            setCreating(false);
          }}
        />
      ) : (
        <button
          type="button"
          className="button"
          onClick={() => {
            setOutcome(null);
            setCreating(true);
          }}
        >
          + Create new project
        </button>
      )}
    </div>
  );
}
