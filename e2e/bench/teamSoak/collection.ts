// Asks a desktop host's page to collect its garbage. The page cannot call its
// collector, so it makes garbage enough (a hundred megabytes of strings, let
// go at once) that the collector runs in full; the memory taken is given back
// within a minute or so.
import type { TeamHost } from "../../support/team.ts";

export async function askCollection(host: TeamHost): Promise<void> {
  await host.session().execute(`
    for (let round = 0; round < 5; round++) {
      let garbage = [];
      for (let i = 0; i < 20; i++) garbage.push("x".repeat(1 << 20) + round + i);
      garbage = null;
    }`);
}
