// Under an agent's reply: while it is written, the step running now (with how
// long it has run) below a short trail of the steps done; once it is final,
// one line ("12 steps · 3 min") that opens the whole list. Draws nothing for a
// reply without steps.
//
// Props: `messageId` (the reply), `streaming` (the reply is still written).
import { memo, useState } from "react";
import { useNow } from "../../kit/useNow.ts";
import { stepsStore, type TurnSteps } from "./stepsStore.ts";
import { formatDuration, formatElapsed, turnSummary } from "./stepTime.ts";
import type { AgentStep, StepStatus } from "./stepTypes.ts";
import "./steps.css";

// Steps done shown under a reply being written.
export const kTrailLength = 3;

const kMarks: Record<StepStatus, { mark: string; label: string }> = {
  started: { mark: "–", label: "not finished" },
  succeeded: { mark: "✓", label: "done" },
  failed: { mark: "✗", label: "failed" },
};

function StepMark({ status }: { status: StepStatus }) {
  const { mark, label } = kMarks[status];
  return (
    <span className="agent-step-mark" aria-label={label}>
      {mark}
    </span>
  );
}

function CurrentStep({ step }: { step: AgentStep }) {
  const now = useNow(1000);
  return (
    <div className="agent-steps-current" role="status">
      <span className="agent-step-spinner" aria-hidden="true" />
      <span className="agent-step-label">{step.label}</span>
      <span className="agent-step-time">{formatElapsed(now - step.startedAt)}</span>
    </div>
  );
}

function LiveSteps({ steps }: { steps: AgentStep[] }) {
  let current: AgentStep | undefined;
  for (let i = steps.length - 1; i >= 0 && !current; i--) if (steps[i]!.status === "started") current = steps[i];
  const done = steps.filter((s) => s.status !== "started").slice(-kTrailLength);
  return (
    <div className="agent-steps" data-state="live">
      {done.length > 0 ? (
        <ol className="agent-steps-trail" aria-label="Steps done">
          {done.map((s) => (
            <li key={s.stepId} className={`agent-step agent-step-${s.status}`}>
              <StepMark status={s.status} />
              <span className="agent-step-label">{s.label}</span>
            </li>
          ))}
        </ol>
      ) : null}
      {current ? <CurrentStep key={current.stepId} step={current} /> : null}
    </div>
  );
}

function StepSummary({ turn }: { turn: TurnSteps }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="agent-steps" data-state="done">
      <button type="button" className="agent-steps-summary" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {turnSummary(turn)}
      </button>
      {open ? (
        <ol className="agent-steps-list" aria-label="Steps">
          {turn.steps.map((s) => (
            <li key={s.stepId} className={`agent-step agent-step-${s.status}`}>
              <StepMark status={s.status} />
              <span className="agent-step-label">{s.label}</span>
              {s.endedAt !== undefined ? <span className="agent-step-time">{formatDuration(s.endedAt - s.startedAt)}</span> : null}
            </li>
          ))}
        </ol>
      ) : null}
    </div>
  );
}

function AgentStepsView({ messageId, streaming }: { messageId: string; streaming: boolean }) {
  const turn = stepsStore((s) => s.turns[messageId]);
  if (!turn || turn.steps.length === 0) return null;
  return <div className="agent-steps-row">{streaming ? <LiveSteps steps={turn.steps} /> : <StepSummary turn={turn} />}</div>;
}

export const AgentSteps = memo(AgentStepsView);
