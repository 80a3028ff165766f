// /join/project/:token: joining a project by its invitation link. A client
// ("observer") link is a portal link and opens the portal instead.
import { useCallback } from "react";
import { useParams } from "react-router";
import { InvitationFlow, type Invitation } from "./InvitationFlow.tsx";
import { acceptProjectInvite, portalPath, readProjectInvite } from "./projectInviteApi.ts";

export default function ProjectInvitePage() {
  const token = useParams().token ?? "";
  const read = useCallback(() => readProjectInvite(token), [token]);
  const join = useCallback((session: string) => acceptProjectInvite(token, session), [token]);
  const redirectFor = useCallback((i: Invitation) => (i.role === "observer" ? portalPath(token) : null), [token]);
  return <InvitationFlow read={read} join={join} redirectFor={redirectFor} icon="💬" joinLabel="Join Project" />;
}
