// Moments of an agent turn on the page's performance timeline, named
// "tovanix:turn:{id of the message answered}:{step}", so that a profiler or
// the reply latency bench can see where a reply's time goes. A turn removes
// its marks when it ends; an observer has seen them by then.
export type TurnStep = "start" | "run" | "first-chunk" | "first-publish";

const kSteps: TurnStep[] = ["start", "run", "first-chunk", "first-publish"];
const markName = (answeredId: string, step: TurnStep): string => `tovanix:turn:${answeredId}:${step}`;

export function markTurn(answeredId: string, step: TurnStep): void {
  performance.mark(markName(answeredId, step));
}

export function clearTurnMarks(answeredId: string): void {
  for (const step of kSteps) performance.clearMarks(markName(answeredId, step));
}
