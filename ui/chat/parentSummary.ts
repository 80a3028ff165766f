// The summary of a replied-to message that a reply carries for drawing.
import type { ChatMessage, ParentSummary } from "./chatTypes.ts";

const kUnknownSender = "Unknown";

export function parentSummary(list: readonly ChatMessage[] | undefined, parentId: string): ParentSummary | undefined {
  const parent = list?.find((m) => m.id === parentId);
  if (!parent) return undefined;
  return { id: parent.id, senderName: parent.senderName || kUnknownSender, text: parent.text };
}
