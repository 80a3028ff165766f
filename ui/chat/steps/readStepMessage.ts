// Reading a step change from the channel: anything that is not a well-formed
// step of a known kind and status is no step. Labels come from another
// member's machine and are shown as text only, cut to a bounded length.
import { kStepKinds, kStepStatuses, type StepMessage } from "./stepTypes.ts";

const kLabelMax = 200;
const kIdMax = 64;

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

const text = (v: unknown, max: number): string | undefined => (typeof v === "string" && v.length > 0 && v.length <= max ? v : undefined);
const time = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : undefined);

export function readStepMessage(data: unknown): StepMessage | null {
  if (!isObject(data)) return null;
  const projectId = text(data.projectId, kIdMax * 2);
  const messageId = text(data.messageId, kIdMax * 2);
  const stepId = text(data.stepId, kIdMax);
  const kind = kStepKinds.find((k) => k === data.kind);
  const status = kStepStatuses.find((s) => s === data.status);
  const startedAt = time(data.startedAt);
  if (!projectId || !messageId || !stepId || !kind || !status || startedAt === undefined) return null;
  if (typeof data.label !== "string") return null;
  const step: StepMessage = { projectId, messageId, stepId, kind, status, label: data.label.slice(0, kLabelMax), startedAt };
  const endedAt = time(data.endedAt);
  if (endedAt !== undefined) step.endedAt = endedAt;
  if (typeof data.from === "string") step.from = data.from;
  if (typeof data.agentName === "string") step.agentName = data.agentName;
  return step;
}
