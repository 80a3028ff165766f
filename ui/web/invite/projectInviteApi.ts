// A project invitation read by its token, and accepted with the visitor's session.
import type { InvitationRead, JoinResult } from "./InvitationFlow.tsx";
import { acceptInvitation, readInvitation } from "./invitationRequests.ts";

const path = (token: string) => `/api/invites/project/${encodeURIComponent(token)}`;
export const portalPath = (token: string) => `/portal/${token}`;

export const readProjectInvite = (token: string): Promise<InvitationRead> => readInvitation(path(token), "projectName", "projectDescription");

// 409: the link is a client portal's, not a membership.
export const acceptProjectInvite = (token: string, sessionToken: string): Promise<JoinResult> =>
  acceptInvitation(path(token), sessionToken, (status) => (status === 409 ? { kind: "redirect", to: portalPath(token) } : null));
