// A project invitation read by its token, and accepted with the visitor's session.
import { apiFetch, readJson } from "../../api/request.ts";
import { extractErrorMessage } from "../../api/errorExtraction.ts";
import { linkBaseUrl } from "../linkBaseUrl.ts";
import type { InvitationRead, JoinResult } from "./InvitationFlow.tsx";

export const kAcceptFailed = "Failed to accept invite.";

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const path = (token: string) => `/api/invites/project/${encodeURIComponent(token)}`;
export const portalPath = (token: string) => `/portal/${token}`;

export async function readProjectInvite(token: string): Promise<InvitationRead> {
  try {
    const res = await apiFetch(path(token), { auth: "none", baseUrl: linkBaseUrl() });
    if (!res.ok) return { kind: "failed" };
    const b = await readJson(res);
    const v = isObject(b) ? b : {};
    return {
      kind: "ok",
      invitation: {
        name: typeof v.projectName === "string" ? v.projectName : "",
        description: typeof v.projectDescription === "string" && v.projectDescription !== "" ? v.projectDescription : null,
        role: typeof v.role === "string" ? v.role : "member",
        expired: v.expired === true,
        exhausted: v.exhausted === true,
      },
    };
  } catch {
    return { kind: "network" };
  }
}

// 409: the link is a client portal's, not a membership.
export async function acceptProjectInvite(token: string, sessionToken: string): Promise<JoinResult> {
  try {
    const res = await apiFetch(`${path(token)}/accept`, { method: "POST", auth: { bearer: sessionToken }, baseUrl: linkBaseUrl() });
    if (res.ok) return { kind: "ok" };
    if (res.status === 409) return { kind: "redirect", to: portalPath(token) };
    return { kind: "failed", message: extractErrorMessage(await readJson(res), kAcceptFailed) };
  } catch {
    return { kind: "network" };
  }
}
