// The turn marks of a desktop host's page (the pipeline takes a mention,
// asks the host to run it, has the agent's first text, publishes it), on
// this machine's one clock, by the id of the message answered. The page
// clears a turn's marks when it ends, so an observer keeps them, and the
// bench takes them out every little while so that the page holds few.
import type { TeamHost } from "../../support/team.ts";

export interface TurnMarks {
  start?: number;
  run?: number;
  "first-chunk"?: number;
  "first-publish"?: number;
}

export async function watchTurnMarks(host: TeamHost): Promise<void> {
  await host.session().execute(`
    window.soakMarks = {};
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        const m = /^tovanix:turn:(.+):([a-z-]+)$/.exec(e.name);
        if (!m) continue;
        (window.soakMarks[m[1]] ??= {})[m[2]] = performance.timeOrigin + e.startTime;
      }
    }).observe({ type: "mark" });`);
}

// Moves the marks gathered since the last call into `into`.
export async function takeTurnMarks(host: TeamHost, into: Map<string, TurnMarks>): Promise<void> {
  const taken = await host.session().execute<Record<string, TurnMarks> | null>(`const m = window.soakMarks ?? {}; window.soakMarks = {}; return m;`);
  for (const [id, marks] of Object.entries(taken ?? {})) into.set(id, { ...into.get(id), ...marks });
}
