// An organization invitation read by its token, and accepted with the visitor's session.
import { apiFetch, readJson } from "../../api/request.ts";
import { extractErrorMessage } from "../../api/errorExtraction.ts";
import { linkBaseUrl } from "../linkBaseUrl.ts";
import { kAcceptFailed } from "./projectInviteApi.ts";
import type { InvitationRead, JoinResult } from "./InvitationFlow.tsx";

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const path = (token: string) => `/api/invites/${encodeURIComponent(token)}`;

export async function readOrgInvite(token: string): Promise<InvitationRead> {
  try {
    const res = await apiFetch(path(token), { auth: "none", baseUrl: linkBaseUrl() });
    if (!res.ok) return { kind: "failed" };
    const b = await readJson(res);
    const v = isObject(b) ? b : {};
    return {
      kind: "ok",
      invitation: {
        name: typeof v.orgName === "string" ? v.orgName : "",
        role: typeof v.role === "string" ? v.role : "member",
        expired: v.expired === true,
        exhausted: v.exhausted === true,
      },
    };
  } catch {
    return { kind: "network" };
  }
}

export async function acceptOrgInvite(token: string, sessionToken: string): Promise<JoinResult> {
  try {
    const res = await apiFetch(`${path(token)}/accept`, { method: "POST", auth: { bearer: sessionToken }, baseUrl: linkBaseUrl() });
    if (res.ok) return { kind: "ok" };
    return { kind: "failed", message: extractErrorMessage(await readJson(res), kAcceptFailed) };
  } catch {
    return { kind: "network" };
  }
}
