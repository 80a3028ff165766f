// What a bubble of a board post shows at its end: the operator's Moderate
// control and the report-or-delete control.
import type { ReactNode } from "react";
import type { ChatMessage } from "../chat/chatTypes.ts";
import type { ProjectProfile } from "./projectProfile.ts";
import { ModerateControl } from "./ModerateControl.tsx";
import type { BoardModerationContext } from "./boardModerationContext.ts";
import { PostReportControl } from "./PostReportControl.tsx";
import "./boards.css";

// The bubble's board controls for one project; null when it shows none.
export function boardControlsFor(projectId: string, profile: ProjectProfile | null, operator: boolean): ((message: ChatMessage) => ReactNode) | undefined {
  if (!profile || profile.kind !== "board") return undefined;
  const board: BoardModerationContext | null = operator ? { projectId, boardName: profile.name, slug: profile.slug } : null;
  return function BoardControls(message: ChatMessage) {
    const takenDown = message.moderationStatus === "hidden" || message.moderationStatus === "removed";
    return (
      <span className="board-controls">
        {board && <ModerateControl message={message} board={board} />}
        {!takenDown && <PostReportControl message={message} profile={profile} />}
      </span>
    );
  };
}
