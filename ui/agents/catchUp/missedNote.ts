// The short note an agent stores in place of answers it will not give after
// a return: mentions too old or too many to run now, or a chat that moved on
// further than one read of its history reaches.

export const missedNote = (hostName: string, agentName: string, missed: number, oldest: string | undefined, beyondReach: boolean): string => {
  const parts: string[] = [];
  if (missed > 0) {
    const what = missed === 1 ? "1 message for" : `${missed} messages for`;
    const since = oldest ? ` since ${new Date(oldest).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" })}` : "";
    parts.push(`${what} @${agentName}${since} (too many or too old to run now)`);
  }
  if (beyondReach) parts.push(`${parts.length > 0 ? "and maybe more" : `messages for @${agentName}`} from before what could be read back`);
  return `Missed while ${hostName} was away: ${parts.join(", ")}. Mention @${agentName} again if it still matters.`;
};

// The same note, should a restart in the middle of a return post it again,
// gets the same id, which the service stores once.
export function noteId(...parts: string[]): string {
  const text = parts.join("\n");
  // Four FNV-1a hashes with different seeds: 128 bits shaped as a UUID.
  const words = [0x811c9dc5, 0x01000193, 0x9e3779b9, 0x85ebca6b].map((seed) => {
    let h = seed >>> 0;
    for (let i = 0; i < text.length; i++) {
      h ^= text.charCodeAt(i);
      h = Math.imul(h, 0x01000193) >>> 0;
    }
    return h.toString(16).padStart(8, "0");
  });
  const hex = words.join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20, 32)}`;
}
