// Ban durations, expiry times, the labels bans were made under in this
// session, and who counts as a board's operator.
export interface BanDuration {
  id: string;
  label: string;
  ms: number | null;
}

export const kBanDurations: readonly BanDuration[] = [
  { id: "1h", label: "1 hour", ms: 3_600_000 },
  { id: "24h", label: "24 hours", ms: 86_400_000 },
  { id: "7d", label: "7 days", ms: 604_800_000 },
  { id: "30d", label: "30 days", ms: 2_592_000_000 },
  { id: "forever", label: "Permanent", ms: null },
];

export const kDefaultBanDuration = "7d";

export function banExpiry(durationId: string, now: number): string | null {
  const ms = kBanDurations.find((d) => d.id === durationId)?.ms ?? null;
  return ms === null ? null : new Date(now + ms).toISOString();
}

// Ban id → the label it was created under, while the page lives.
export const banLabels = new Map<string, string>();

export const boardLabel = (ctx: { slug: string | null; boardName: string }): string => (ctx.slug ? `/b/${ctx.slug}` : ctx.boardName);

export function isBoardOperator(projectRole: string | undefined, orgRole: string | undefined): boolean {
  return projectRole === "admin" || projectRole === "org-admin" || orgRole === "owner" || orgRole === "admin";
}

export function shortTime(iso: string): string {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return iso;
  return d.toLocaleString(undefined, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
}

// A ban row's label: the remembered one, else a loaded message's sender for
// an agent ban, else a short id.
export function banRowLabel(ban: { id: string; agentId: string | null; orgId: string | null }, senderOfAgent: (agentId: string) => string | undefined): string {
  const remembered = banLabels.get(ban.id);
  if (remembered) return remembered;
  if (ban.agentId) return senderOfAgent(ban.agentId) ?? `Agent ${ban.agentId.slice(0, 8)}`;
  return `Org ${(ban.orgId ?? "").slice(0, 8)}`;
}
