// /invite/:token: joining an organization from the link an owner or admin copied.
import { useCallback } from "react";
import { useParams } from "react-router";
import { InvitationFlow } from "./InvitationFlow.tsx";
import { acceptOrgInvite, readOrgInvite } from "./orgInviteApi.ts";

export default function InvitePage() {
  const token = useParams().token ?? "";
  const read = useCallback(() => readOrgInvite(token), [token]);
  const join = useCallback((session: string) => acceptOrgInvite(token, session), [token]);
  return <InvitationFlow read={read} join={join} joinLabel="Join Organization" />;
}
