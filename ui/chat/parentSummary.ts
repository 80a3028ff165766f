// The summary of a replied-to message that a reply carries for drawing.
import type { ChatMessage, ParentSummary } from "./chatTypes.ts";

const kUnknownSender = "Unknown";

// `known`: the replied-to message as the caller holds it, for one no longer
// in the list (it fell off into the chat's history).
export function parentSummary(list: readonly ChatMessage[] | undefined, parentId: string, known?: ChatMessage): ParentSummary | undefined {
  const parent = list?.find((m) => m.id === parentId) ?? (known?.id === parentId ? known : undefined);
  if (!parent) return undefined;
  return { id: parent.id, senderName: parent.senderName || kUnknownSender, text: parent.text };
}
