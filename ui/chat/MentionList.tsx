// The @-mention candidates shown above the composer's field.
import type { OnlineAgent } from "../realtime/onlineList.ts";

interface MentionListProps {
  candidates: OnlineAgent[];
  highlighted: number;
  onPick(agent: OnlineAgent): void;
}

// The field names the highlighted option (aria-activedescendant), so a screen
// reader follows the arrow keys while the focus stays in the field.
export const kMentionListId = "mention-list";
export const mentionOptionId = (index: number): string => `mention-option-${index}`;

export function MentionList({ candidates, highlighted, onPick }: MentionListProps) {
  return (
    <ul id={kMentionListId} className="mention-list" role="listbox" aria-label="Mention an agent">
      {candidates.map((agent, i) => (
        <li
          key={`${agent.connectionId}:${agent.agentId ?? ""}:${i}`}
          id={mentionOptionId(i)}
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
