// Agent names as people type them: "Code Reviewer" and "codereviewer" name
// the same agent.

const normalise = (name: string): string => name.replace(/\s+/g, "").toLowerCase();

export function sameAgentName(a: string, b: string): boolean {
  return a !== "" && b !== "" && normalise(a) === normalise(b);
}
