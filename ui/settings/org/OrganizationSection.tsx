// "Organization": the active organization's members, adding members by
// user name, and invitation links; or creating the first organization.
import { useCallback, useEffect, useState } from "react";
import { isDesktop } from "../../platform/hostIpc.ts";
import { publicWebOrigin } from "../../platform/buildConfig.ts";
import { authStore } from "../../session/authStore.ts";
import { orgStore, type Org } from "../../session/orgStore.ts";
import { Choice } from "../../kit/Choice.tsx";
import { ConfirmDialog } from "../../kit/ConfirmDialog.tsx";
import { CopyButton } from "../../kit/CopyButton.tsx";
import { inviteState } from "../inviteState.ts";
import { CreateOrgForm } from "../CreateOrgInline.tsx";
import { useFlash } from "../../kit/useFlash.ts";
import { isOrgAdminRole } from "../settingsSections.ts";
import { addMember, createInvite, kInviteExpiries, listInvites, listMembers, removeMember, revokeInvite, type InviteExpiry, type OrgInvite, type OrgMember } from "./orgApi.ts";

const capitalise = (s: string): string => s.charAt(0).toUpperCase() + s.slice(1);

const kRoleChoices = [
  { value: "member", label: "Member" },
  { value: "admin", label: "Admin" },
] as const;

type ChosenRole = (typeof kRoleChoices)[number]["value"];

export function orgInviteUrl(token: string, origin: string = isDesktop ? publicWebOrigin : window.location.origin): string {
  return `${origin}/invite/${token}`;
}

const shortDate = (iso: string): string => new Date(iso).toLocaleDateString("en-US", { month: "short", day: "numeric" });

function RolePicker({ value, onChange }: { value: ChosenRole; onChange(role: ChosenRole): void }) {
  return <Choice className="inline-field" label="Role" value={value} options={kRoleChoices} onChange={onChange} />;
}

function MemberRow({ member, canRemove, onRemove }: { member: OrgMember; canRemove: boolean; onRemove(): void }) {
  return (
    <li className="member-row">
      <span className="member-initial" aria-hidden="true">
        {(member.username[0] ?? "?").toUpperCase()}
      </span>
      <span className="member-name">{member.username}</span>
      <span className={`role-chip ${member.role}`}>{member.role}</span>
      {canRemove && (
        <button type="button" className="button small-button danger" onClick={onRemove}>
          Remove
        </button>
      )}
    </li>
  );
}

function Members({ org, isAdmin }: { org: Org; isAdmin: boolean }) {
  const viewerId = authStore((s) => s.userId);
  const [members, setMembers] = useState<OrgMember[]>([]);
  const [loading, setLoading] = useState(true);
  const [removing, setRemoving] = useState<OrgMember | null>(null);
  const [username, setUsername] = useState("");
  const [role, setRole] = useState<ChosenRole>("member");
  const [adding, setAdding] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [added, setAdded] = useState("");
  const [addedShowing, flashAdded] = useFlash(3000);

  const reload = useCallback(async () => {
    const list = await listMembers(org.id);
    if (list) setMembers(list);
  }, [org.id]);

  useEffect(() => {
    let live = true;
    setLoading(true);
    void listMembers(org.id).then((list) => {
      if (!live) return;
      if (list) setMembers(list);
      setLoading(false);
    });
    return () => {
      live = false;
    };
  }, [org.id]);

  const add = async () => {
    if (adding) return;
    const name = username.trim();
    if (!name) {
      setError("Username is required.");
      return;
    }
    setAdding(true);
    setError(null);
    const outcome = await addMember(org.id, name, role);
    setAdding(false);
    if ("error" in outcome) {
      setError(outcome.error);
      return;
    }
    setAdded(`Added ${outcome.member.username} as ${outcome.member.role}`);
    flashAdded();
    setUsername("");
    await reload();
  };

  const remove = async (member: OrgMember) => {
    if (await removeMember(org.id, member.userId)) setMembers((list) => list.filter((m) => m.userId !== member.userId));
  };

  return (
    <>
      <section className="settings-block">
        <h3>Members ({members.length})</h3>
        {loading && members.length === 0 ? (
          <p className="muted">Loading members...</p>
        ) : members.length === 0 ? (
          <p className="muted">No members found.</p>
        ) : (
          <ul className="member-list">
            {members.map((m) => (
              <MemberRow key={m.userId} member={m} canRemove={isAdmin && m.userId !== viewerId && m.role !== "owner"} onRemove={() => setRemoving(m)} />
            ))}
          </ul>
        )}
      </section>
      {isAdmin && (
        <section className="settings-block">
          <h3>Add member by username</h3>
          <div className="row-start">
            <label className="inline-field">
              Username
              <input
                value={username}
                onChange={(e) => setUsername(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") void add();
                }}
              />
            </label>
            <RolePicker value={role} onChange={setRole} />
            <button type="button" className="button primary" disabled={adding} onClick={() => void add()}>
              {adding ? "Adding..." : "Add"}
            </button>
          </div>
          {error && <p className="form-error" role="alert">{error}</p>}
          {addedShowing && <p className="success-text">{added}</p>}
        </section>
      )}
      <ConfirmDialog
        open={removing !== null}
        onOpenChange={(open) => !open && setRemoving(null)}
        title="Remove member"
        message={`Remove ${removing?.username ?? ""} from the organization?`}
        confirmLabel="Remove"
        destructive
        onConfirm={() => removing && void remove(removing)}
      />
    </>
  );
}

function InviteRow({ invite, onRevoke }: { invite: OrgInvite; onRevoke(): void }) {
  const state = inviteState(invite, Date.now());
  const expiry = invite.expiresAt === null ? "No expiry" : state === "expired" ? "Expired" : `Expires ${shortDate(invite.expiresAt)}`;
  return (
    <li className={state === "active" ? "invite-row" : "invite-row dimmed"}>
      <span>{capitalise(invite.role)}</span>
      <span className="muted small">
        {invite.useCount} use(s)
        {invite.maxUses !== null && ` / ${invite.maxUses}`} · {expiry}
        {state === "expired" && " (expired)"}
        {state === "limit" && " (limit reached)"}
      </span>
      <CopyButton text={orgInviteUrl(invite.token)} />
      <button type="button" className="button small-button" onClick={onRevoke}>
        Revoke
      </button>
    </li>
  );
}

function InviteLinks({ org }: { org: Org }) {
  const [invites, setInvites] = useState<OrgInvite[]>([]);
  const [loading, setLoading] = useState(true);
  const [role, setRole] = useState<ChosenRole>("member");
  const [expiry, setExpiry] = useState<InviteExpiry>("7d");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    setLoading(true);
    void listInvites(org.id).then((list) => {
      if (!live) return;
      if (list) setInvites(list);
      setLoading(false);
    });
    return () => {
      live = false;
    };
  }, [org.id]);

  const generate = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    const failure = await createInvite(org.id, role, expiry);
    if (failure) setError(failure);
    else {
      const list = await listInvites(org.id);
      if (list) setInvites(list);
    }
    setBusy(false);
  };

  const revoke = async (invite: OrgInvite) => {
    if (await revokeInvite(org.id, invite.id)) setInvites((list) => list.filter((i) => i.id !== invite.id));
  };

  return (
    <section className="settings-block">
      <h3>Invite links</h3>
      <div className="row-start">
        <RolePicker value={role} onChange={setRole} />
        <Choice<InviteExpiry> className="inline-field" label="Expires" value={expiry} options={kInviteExpiries} onChange={setExpiry} />
        <button type="button" className="button primary" disabled={busy} onClick={() => void generate()}>
          {busy ? "Generating..." : "Generate Link"}
        </button>
      </div>
      {error && <p className="form-error" role="alert">{error}</p>}
      <h4>Active invite links</h4>
      {loading && invites.length === 0 ? (
        <p className="muted">Loading invites...</p>
      ) : invites.length === 0 ? (
        <p className="muted small">No active invite links.</p>
      ) : (
        <ul className="invite-list">
          {invites.map((i) => (
            <InviteRow key={i.id} invite={i} onRevoke={() => void revoke(i)} />
          ))}
        </ul>
      )}
    </section>
  );
}

export default function OrganizationSection() {
  const org = orgStore((s) => s.orgs.find((o) => o.id === s.activeOrgId));
  if (!org) {
    return (
      <div className="settings-sections">
        <p className="muted">Manage your team and organization.</p>
        <CreateOrgForm variant="section" message="Create an organization to manage your team, billing, and usage analytics." />
      </div>
    );
  }
  const isAdmin = isOrgAdminRole(org.role);
  return (
    <div className="settings-sections">
      <p className="muted">Manage your team and organization.</p>
      <section className="settings-block">
        <h3>{org.name}</h3>
        <p className="muted">
          Plan: {capitalise(org.plan)} · Role: {capitalise(org.role)}
        </p>
      </section>
      <Members key={`members-${org.id}`} org={org} isAdmin={isAdmin} />
      {isAdmin && <InviteLinks key={`invites-${org.id}`} org={org} />}
    </div>
  );
}
