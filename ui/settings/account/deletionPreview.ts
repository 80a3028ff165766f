// What deleting the account involves, as the service previews it, and the
// lines the panel shows for it.

export interface DeletionPreview {
  blockers: { orgId: string; message: string }[];
  orgsToDelete: { id: string; name: string; projectCount: number; sharedProjectCount: number }[];
  orgsToTransfer: { id: string; name: string }[];
  orgsToLeave: { name: string }[];
  confirmWith: "password" | "username";
  username: string;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

const list = (v: unknown): Record<string, unknown>[] => (Array.isArray(v) ? v.filter(isObject) : []);
const text = (v: unknown): string => (typeof v === "string" ? v : "");
const count = (v: unknown): number => (typeof v === "number" ? v : 0);

export function readDeletionPreview(data: unknown, username: string): DeletionPreview {
  const d = isObject(data) ? data : {};
  return {
    blockers: list(d.blockers).map((b) => ({ orgId: text(b.orgId), message: text(b.message) })),
    orgsToDelete: list(d.orgsToDelete).map((o) => ({ id: text(o.id), name: text(o.name), projectCount: count(o.projectCount), sharedProjectCount: count(o.sharedProjectCount) })),
    orgsToTransfer: list(d.orgsToTransfer).map((o) => ({ id: text(o.id), name: text(o.name) })),
    orgsToLeave: list(d.orgsToLeave).map((o) => ({ name: text(o.name) })),
    confirmWith: d.confirmWith === "username" ? "username" : "password",
    username: text(d.username) || username,
  };
}

const plural = (n: number, word: string): string => `${n} ${word}${n === 1 ? "" : "s"}`;

export function deletionConsequences(p: DeletionPreview): string[] {
  const lines: string[] = [];
  for (const o of p.orgsToDelete) {
    const shared = o.sharedProjectCount > 0 ? ` — ${o.sharedProjectCount} of those projects are shared with other people, who lose access too` : "";
    lines.push(`${o.name} is deleted with its ${plural(o.projectCount, "project")}, messages, files, agents and API keys${shared}.`);
  }
  for (const o of p.orgsToTransfer) lines.push(`${o.name} stays with its other owner.`);
  if (p.orgsToLeave.length > 0) {
    lines.push(
      `You leave ${p.orgsToLeave.map((o) => o.name).join(", ")}. Your messages there stay for the others, shown as "Deleted user"; their agents stay with the organization but no longer run on your machine.`,
    );
  }
  lines.push("Every session ends and the API keys you created stop working.", "Ratings you gave stay, without your name.");
  return lines;
}

// Whether the typed confirmation lets the deletion go ahead.
export function confirmationReady(p: DeletionPreview, typed: string): boolean {
  return p.confirmWith === "password" ? typed !== "" : typed.trim().toLowerCase() === p.username.toLowerCase();
}
