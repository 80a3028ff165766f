// The chat header's live status line.

const counted = (n: number, word: string): string => `${n} ${word}${n === 1 ? "" : "s"}`;

// `people` is unknown (undefined) until presence has been read.
export function statusText(people: number | undefined, agents: number): string {
  const agentPart = agents > 0 ? counted(agents, "agent") : null;
  if (people === undefined) return agentPart ? `${agentPart} online` : "online";
  if (people === 0) return agentPart ? `${agentPart} online` : "no one online";
  return `${counted(people, "member")} online${agentPart ? ` · ${agentPart}` : ""}`;
}
