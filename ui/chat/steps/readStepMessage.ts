// Reading step changes from the channel: anything that is not a well-formed
// step of a known kind and status is no step. Labels come from another
// member's machine and are shown as text only, cut to a bounded length.
import type { RealtimeMessage } from "../../realtime/realtimeTypes.ts";
import { kAgentStepName, kAgentStepsName, kStepIdMax, kStepKinds, kStepLabelMax, kStepStatuses, kStepsPerMessage, type AgentStep, type StepMessage } from "./stepTypes.ts";

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

const text = (v: unknown, max: number): string | undefined => (typeof v === "string" && v.length > 0 && v.length <= max ? v : undefined);
const time = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : undefined);

function readStep(data: Record<string, unknown>): AgentStep | null {
  const stepId = text(data.stepId, kStepIdMax);
  const kind = kStepKinds.find((k) => k === data.kind);
  const status = kStepStatuses.find((s) => s === data.status);
  const startedAt = time(data.startedAt);
  if (!stepId || !kind || !status || startedAt === undefined || typeof data.label !== "string") return null;
  const step: AgentStep = { stepId, kind, label: data.label.slice(0, kStepLabelMax), status, startedAt };
  const endedAt = time(data.endedAt);
  if (endedAt !== undefined) step.endedAt = endedAt;
  return step;
}

interface Reply {
  projectId: string;
  messageId: string;
}

function readReply(data: Record<string, unknown>): Reply | null {
  const projectId = text(data.projectId, kStepIdMax * 2);
  const messageId = text(data.messageId, kStepIdMax * 2);
  return projectId && messageId ? { projectId, messageId } : null;
}

// One step change, as hosts published them before batches.
export function readStepMessage(data: unknown): StepMessage | null {
  if (!isObject(data)) return null;
  const reply = readReply(data);
  const step = readStep(data);
  if (!reply || !step) return null;
  const message: StepMessage = { ...reply, ...step };
  if (typeof data.from === "string") message.from = data.from;
  if (typeof data.agentName === "string") message.agentName = data.agentName;
  return message;
}

export interface StepChanges extends Reply {
  steps: AgentStep[];
}

// The step changes a channel message carries, in either form; a batch's
// malformed steps are skipped, and it is read up to its bound.
export function readStepChanges(message: RealtimeMessage): StepChanges | null {
  if (message.name === kAgentStepName) {
    const single = readStepMessage(message.data);
    if (!single) return null;
    const { projectId, messageId, from: _from, agentName: _agentName, ...step } = single;
    return { projectId, messageId, steps: [step] };
  }
  if (message.name !== kAgentStepsName || !isObject(message.data) || !Array.isArray(message.data.steps)) return null;
  const reply = readReply(message.data);
  if (!reply) return null;
  const steps = message.data.steps
    .slice(0, kStepsPerMessage)
    .map((s) => (isObject(s) ? readStep(s) : null))
    .filter((s): s is AgentStep => s !== null);
  return steps.length > 0 ? { ...reply, steps } : null;
}
