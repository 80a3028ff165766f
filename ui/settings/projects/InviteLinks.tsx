// A project admin's invitation and client-portal links.
import { useEffect, useState } from "react";
import { isDesktop } from "../../platform/hostIpc.ts";
import { publicWebOrigin } from "../../platform/buildConfig.ts";
import { CopyButton } from "../../kit/CopyButton.tsx";
import { inviteState } from "../inviteState.ts";
import { createInvite, listInvites, revokeInvite, type InviteLink, type InviteRole } from "./projectsApi.ts";

const kRoleChoices: readonly { value: InviteRole; label: string }[] = [
  { value: "member", label: "Member" },
  { value: "admin", label: "Admin" },
  { value: "observer", label: "Client (read-only portal)" },
];

const kRoleNames: Record<InviteRole, string> = { member: "Member", admin: "Admin", observer: "Client portal" };

export const kPortalNote =
  "A portal link lets your client follow this workspace (messages, tasks and agent replies) in any browser, read-only and without an account. It expires after 90 days; revoke it any time, or generate a new one.";

export function inviteLinkUrl(invite: Pick<InviteLink, "role" | "token">, origin: string = isDesktop ? publicWebOrigin : window.location.origin): string {
  return invite.role === "observer" ? `${origin}/portal/${invite.token}` : `${origin}/join/project/${invite.token}`;
}

const uses = (n: number): string => `${n} use${n === 1 ? "" : "s"}`;

function InviteRow({ invite, projectId, onRevoked }: { invite: InviteLink; projectId: string; onRevoked(): void }) {
  const state = inviteState(invite, Date.now());
  const expires = invite.expiresAt ? new Date(invite.expiresAt) : null;
  return (
    <li className={state === "active" ? "invite-row" : "invite-row dimmed"}>
      <span>{kRoleNames[invite.role]}</span>
      <span className="muted small">
        {uses(invite.useCount)}
        {invite.maxUses !== null && ` / ${invite.maxUses}`}{" "}
        {state === "expired" && "(expired)"}
        {state === "limit" && "(limit reached)"}
        {state === "active" && expires && <span title={expires.toLocaleString()}>· expires {expires.toLocaleDateString()}</span>}
      </span>
      <CopyButton text={inviteLinkUrl(invite)} />
      <button type="button" className="button small-button" onClick={() => void revokeInvite(projectId, invite.id).then((ok) => ok && onRevoked())}>
        Revoke
      </button>
    </li>
  );
}

export function InviteLinks({ projectId }: { projectId: string }) {
  const [invites, setInvites] = useState<InviteLink[] | null>(null);
  const [role, setRole] = useState<InviteRole>("member");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const reload = () => listInvites(projectId).then(setInvites);
  useEffect(() => {
    void listInvites(projectId).then(setInvites);
  }, [projectId]);

  const generate = async () => {
    setBusy(true);
    setError(null);
    const failure = await createInvite(projectId, role);
    if (failure) setError(failure);
    else await reload();
    setBusy(false);
  };

  return (
    <div className="invite-links">
      <div className="row-start">
        <select aria-label="Invite role" value={role} onChange={(e) => setRole(e.target.value as InviteRole)}>
          {kRoleChoices.map((r) => (
            <option key={r.value} value={r.value}>
              {r.label}
            </option>
          ))}
        </select>
        <button type="button" className="button small-button" disabled={busy} onClick={() => void generate()}>
          {busy ? "..." : "Generate Link"}
        </button>
      </div>
      {role === "observer" && <p className="note muted">{kPortalNote}</p>}
      {error && <p className="form-error" role="alert">{error}</p>}
      {invites === null ? (
        <p className="muted">Loading...</p>
      ) : (
        <>
          <h4>Active invite links</h4>
          {invites.length === 0 ? (
            <p className="muted small">No active invite links.</p>
          ) : (
            <ul className="invite-list">
              {invites.map((i) => (
                <InviteRow key={i.id} invite={i} projectId={projectId} onRevoked={() => setInvites((list) => (list ?? []).filter((x) => x.id !== i.id))} />
              ))}
            </ul>
          )}
        </>
      )}
    </div>
  );
}
