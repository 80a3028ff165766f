// What the pages reached by link need kept: client-portal sessions, the claim
// links of agents that registered themselves, password-reset tokens, and the
// outbox of e-mails the service would have sent.

export interface PortalSession {
  token: string;
  inviteId: string;
  projectId: string;
  expiresAt: string;
}

export interface ClaimLink {
  token: string;
  agentId: string;
  expiresAt: string;
  usedAt: string | null;
}

export interface PasswordReset {
  token: string;
  userId: string;
  expiresAt: string;
  usedAt: string | null;
}

export interface OutboxMail {
  to: string;
  subject: string;
  text: string;
  link: string;
  createdAt: string;
}

export interface LinkState {
  portalSessions: PortalSession[];
  claimLinks: ClaimLink[];
  passwordResets: PasswordReset[];
  outbox: OutboxMail[];
}

export function emptyLinkState(): LinkState {
  return { portalSessions: [], claimLinks: [], passwordResets: [], outbox: [] };
}
