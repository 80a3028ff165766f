// The @-mention candidates shown above the composer's field.
import type { OnlineAgent } from "../realtime/onlineList.ts";

interface MentionListProps {
  candidates: OnlineAgent[];
  highlighted: number;
  onPick(agent: OnlineAgent): void;
}

export function MentionList({ candidates, highlighted, onPick }: MentionListProps) {
  return (
    <ul className="mention-list" role="listbox" aria-label="Mention an agent">
      {candidates.map((agent, i) => (
        <li
          key={`${agent.connectionId}:${agent.agentId ?? ""}:${i}`}
          role="option"
          aria-selected={i === highlighted}
          className={i === highlighted ? "mention-option highlighted" : "mention-option"}
          // Keeps the focus in the field.
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => onPick(agent)}
        >
          <span className="mention-dot" aria-hidden="true" />
          <span className="mention-name">{agent.agentName}</span>
          {agent.machineName ? <span className="mention-machine">{agent.machineName}</span> : null}
        </li>
      ))}
    </ul>
  );
}
