// One project of the list: facts, online agents, invitation links, this
// machine's agents, and leaving, deleting or joining.
import { useState } from "react";
import { isDesktop } from "../../platform/hostIpc.ts";
import { settingsStore } from "../../platform/settingsStore.ts";
import { authStore } from "../../session/authStore.ts";
import { contactsStore, type ProjectContact } from "../../chat/contactsStore.ts";
import { messagesStore } from "../../chat/messagesStore.ts";
import { ConfirmDialog } from "../../kit/ConfirmDialog.tsx";
import { InviteLinks } from "./InviteLinks.tsx";
import { LocalAgents } from "./LocalAgents.tsx";
import { deleteProject, joinProject, leaveProject } from "./projectsApi.ts";
import { forgetProjectAgents } from "../../agents/agentRegistration.ts";

const kOrgAdmin = "org-admin";
const kAdmin = "admin";

const count = (n: number, word: string): string => `${n} ${word}${n === 1 ? "" : "s"}`;

function roleBadge(project: ProjectContact, userId: string | null): string {
  if (project.role === kOrgAdmin) return "org";
  if (project.ownerId !== null && project.ownerId === userId) return "creator";
  return project.role;
}

const createdText = (createdAt: string | null): string =>
  createdAt ? new Date(createdAt).toLocaleDateString(undefined, { month: "short", day: "numeric", year: "numeric" }) : "—";

type Confirm = "leave" | "delete" | null;

export function ProjectCard({ project }: { project: ProjectContact }) {
  const userId = authStore((s) => s.userId);
  const loaded = messagesStore((s) => s.messages[project.id]?.length ?? 0);
  const [invitesOpen, setInvitesOpen] = useState(false);
  const [confirm, setConfirm] = useState<Confirm>(null);
  const [joining, setJoining] = useState(false);
  const isOrgAdmin = project.role === kOrgAdmin;
  const isAdmin = project.role === kAdmin;
  const messages = Math.max(project.messageCount ?? 0, loaded);
  const online = project.onlineAgents;

  const gone = async (call: (id: string) => Promise<boolean>) => {
    if (!(await call(project.id))) return;
    contactsStore.getState().removeContact(project.id);
    forgetProjectAgents(project.id);
  };

  const join = async () => {
    setJoining(true);
    if (await joinProject(project.id)) {
      const { token } = authStore.getState();
      const { apiBaseUrl } = settingsStore.getState().settings;
      if (token) await contactsStore.getState().loadFromServer(apiBaseUrl, token).catch((e: unknown) => console.warn("[projects] reload failed:", e));
    }
    setJoining(false);
  };

  return (
    <li className="project-card" aria-label={project.name}>
      <header className="project-card-head">
        <span className="avatar">
          {project.name.charAt(0).toUpperCase()}
          <span className={project.isOnline ? "dot online" : "dot"} />
        </span>
        <div className="project-card-title">
          <strong>{project.name}</strong>
          {project.description && <span className="muted small">{project.description}</span>}
        </div>
        <span className="badge">{roleBadge(project, userId)}</span>
      </header>
      <p className="muted small project-facts">
        {project.memberCount !== null && <span>{count(project.memberCount, "member")}</span>}
        <span>{count(messages, "message")}</span>
        {online.length > 0 && <span>{count(online.length, "agent")} online</span>}
        <span>Created {createdText(project.createdAt)}</span>
      </p>
      {online.length > 0 && (
        <ul className="online-agents">
          {online.map((a) => (
            <li key={`${a.connectionId}/${a.agentName}`}>
              <span className="dot online" /> {a.agentName}
              {a.machineName && <span className="muted small"> on {a.machineName}</span>}
            </li>
          ))}
        </ul>
      )}
      {isAdmin && (
        <>
          <button type="button" className="link" onClick={() => setInvitesOpen((o) => !o)}>
            {invitesOpen ? "- Hide invite links" : "+ Invite people or share a client portal"}
          </button>
          {invitesOpen && <InviteLinks projectId={project.id} />}
        </>
      )}
      {isDesktop && !isOrgAdmin && <LocalAgents project={project} />}
      <footer className="row-start project-card-foot">
        {isOrgAdmin ? (
          <button type="button" className="button small-button" disabled={joining} onClick={() => void join()}>
            {joining ? "Joining..." : "Join project"}
          </button>
        ) : (
          <>
            <button type="button" className="button small-button" onClick={() => setConfirm("leave")}>
              Leave project
            </button>
            {isAdmin && (
              <button type="button" className="button danger small-button" onClick={() => setConfirm("delete")}>
                Delete project
              </button>
            )}
          </>
        )}
      </footer>
      <ConfirmDialog
        open={confirm === "leave"}
        title="Leave project"
        message="Leave this project? You will need to be re-invited to rejoin."
        confirmLabel="Continue"
        onConfirm={() => void gone(leaveProject)}
        onOpenChange={(o) => !o && setConfirm(null)}
      />
      <ConfirmDialog
        open={confirm === "delete"}
        title="Delete project"
        message="Delete this project? This will remove it for ALL members and cannot be undone."
        confirmLabel="Delete"
        destructive
        onConfirm={() => void gone(deleteProject)}
        onOpenChange={(o) => !o && setConfirm(null)}
      />
    </li>
  );
}
