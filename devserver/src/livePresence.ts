// Who is present now on an organization's project channels, as agents:
// the presence data each desktop program announces, with the project's name.
import type { Services } from "./services.ts";
import type { Org } from "./store.ts";
import { projectChannel } from "./realtime/tokens.ts";

export interface LiveAgentRef {
  agentId?: string;
  agentName?: string;
}

export interface LiveEntry {
  projectId: string;
  projectName: string;
  clientId: string;
  data: { isAgent: boolean; agentId?: string; agentName?: string; agents: LiveAgentRef[]; machineName?: string };
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const optText = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);

// Presence data travels as an object, or as JSON text marked "json".
export function presenceObject(data: unknown, encoding: string | undefined): Record<string, unknown> | null {
  let value = data;
  try {
    if (encoding === "json" && value instanceof Uint8Array) value = JSON.parse(Buffer.from(value).toString("utf8"));
    else if (encoding === "json" && typeof value === "string") value = JSON.parse(value);
  } catch {
    return null;
  }
  return isRecord(value) ? value : null;
}

export function livePresence(svc: Services, org: Org): LiveEntry[] {
  const out: LiveEntry[] = [];
  for (const project of svc.store.state.projects) {
    if (project.orgId !== org.id || project.kind === "thread") continue;
    for (const m of svc.hub.members(projectChannel(project.id))) {
      const d = presenceObject(m.data, m.encoding);
      if (!d || d.isAgent !== true) continue;
      const agents = (Array.isArray(d.agents) ? d.agents : []).filter(isRecord).map((a) => ({ agentId: optText(a.agentId), agentName: optText(a.agentName) }));
      out.push({
        projectId: project.id,
        projectName: project.name,
        clientId: m.clientId,
        data: { isAgent: true, agentId: optText(d.agentId), agentName: optText(d.agentName), agents, machineName: optText(d.machineName) },
      });
    }
  }
  return out;
}
