// An organization invitation read by its token, and accepted with the visitor's session.
import type { InvitationRead, JoinResult } from "./InvitationFlow.tsx";
import { acceptInvitation, readInvitation } from "./invitationRequests.ts";

const path = (token: string) => `/api/invites/${encodeURIComponent(token)}`;

export const readOrgInvite = (token: string): Promise<InvitationRead> => readInvitation(path(token), "orgName");

export const acceptOrgInvite = (token: string, sessionToken: string): Promise<JoinResult> => acceptInvitation(path(token), sessionToken);
