// Reading an invitation link (no session) and accepting it with the visitor's
// session, for every kind of invitation.
import { apiFetch, readJson } from "../../api/request.ts";
import { extractErrorMessage } from "../../api/errorExtraction.ts";
import { linkBaseUrl } from "../linkBaseUrl.ts";
import type { Invitation, InvitationRead, JoinResult } from "./InvitationFlow.tsx";

const kAcceptFailed = "Failed to accept invite.";

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

// `name` and `description` are the answer's fields that name what the link invites to.
export async function readInvitation(path: string, name: string, description?: string): Promise<InvitationRead> {
  try {
    const res = await apiFetch(path, { auth: "none", baseUrl: linkBaseUrl() });
    if (!res.ok) return { kind: "failed" };
    const b = await readJson(res);
    const v = isObject(b) ? b : {};
    const about = description === undefined ? undefined : v[description];
    const invitation: Invitation = {
      name: typeof v[name] === "string" ? v[name] : "",
      role: typeof v.role === "string" ? v.role : "member",
      expired: v.expired === true,
      exhausted: v.exhausted === true,
    };
    if (description !== undefined) invitation.description = typeof about === "string" && about !== "" ? about : null;
    return { kind: "ok", invitation };
  } catch {
    return { kind: "network" };
  }
}

// `refused` may turn a failed status into another outcome (a client link's 409).
export async function acceptInvitation(path: string, sessionToken: string, refused?: (status: number) => JoinResult | null): Promise<JoinResult> {
  try {
    const res = await apiFetch(`${path}/accept`, { method: "POST", auth: { bearer: sessionToken }, baseUrl: linkBaseUrl() });
    if (res.ok) return { kind: "ok" };
    return refused?.(res.status) ?? { kind: "failed", message: extractErrorMessage(await readJson(res), kAcceptFailed) };
  } catch {
    return { kind: "network" };
  }
}
