// Whether an invitation link can still be used: expiry first, then its uses.
export interface InviteLimits {
  expiresAt: string | null;
  maxUses: number | null;
  useCount: number;
}

export function inviteState(invite: InviteLimits, now: number): "expired" | "limit" | "active" {
  if (invite.expiresAt !== null && Date.parse(invite.expiresAt) <= now) return "expired";
  if (invite.maxUses !== null && invite.useCount >= invite.maxUses) return "limit";
  return "active";
}
