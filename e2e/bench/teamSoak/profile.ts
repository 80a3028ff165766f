// The sizes of the team soak. "full" is a team's day: five desktop hosts with
// four agents each across three projects, ten members (three in Chromium
// pages, seven from Node), two hours; "small" is the first soak's size: two
// hosts, four agents, three members in pages, one hour.

export interface SoakProfile {
  name: "small" | "full";
  minutes: number;
  // Members, by name; the first `hosts` of them run a desktop program.
  members: string[];
  hosts: number;
  // Members who write from Chromium pages (a page per project); the others
  // post through the REST API and listen with the realtime client library.
  pageMembers: string[];
  projects: string[];
  // Each host's agents: a name and the projects it serves.
  agents: { host: number; name: string; projects: number[] }[];
  mentionsPerHour: number;
  // Share of page members' mentions sent through the REST API instead.
  pageApiShare: number;
  // Share of moments when two or three members write at the same second.
  burstShare: number;
  // Share of mentions that ask the agent to hand over to another agent of the project.
  chainShare: number;
  // When hosts leave (past the replay) and when one is killed mid-reply, as
  // shares of the run: [host index, share].
  away: [number, number][];
  crash: [number, number][];
}

const kSmallAgents: SoakProfile["agents"] = [
  { host: 0, name: "Atlas", projects: [0] },
  { host: 0, name: "Nova", projects: [1] },
  { host: 1, name: "Scout", projects: [0] },
  { host: 1, name: "Builder", projects: [1] },
];

const kNames = ["Atlas", "Nova", "Scout", "Builder", "Cedar", "Delta", "Ember", "Flint", "Grove", "Harbor", "Iris", "Juniper", "Kestrel", "Lumen", "Maple", "Nimbus", "Onyx", "Pixel", "Quill", "Rune"];

// Host h's k-th agent serves project (h + k) mod 3; each host's first agent
// serves the next project too.
const kFullAgents: SoakProfile["agents"] = kNames.map((name, i) => {
  const host = Math.floor(i / 4);
  const k = i % 4;
  const first = (host + k) % 3;
  return { host, name, projects: k === 0 ? [first, (first + 1) % 3] : [first] };
});

function profile(name: string): SoakProfile {
  if (name === "small") {
    const minutes = Number(process.env.TOVANIX_SOAK_MINUTES ?? 60);
    const hours = Math.max(1, Math.ceil(minutes / 60));
    // Bob's host leaves and is killed once each hour, at a third and two thirds of it.
    const each = (at: number): [number, number][] => Array.from({ length: hours }, (_, h) => [1, Math.min(1, (h + at) * (60 / minutes))] as [number, number]).filter(([, s]) => s < 1);
    return {
      name: "small",
      minutes,
      members: ["ann", "bob", "cat"],
      hosts: 2,
      pageMembers: ["ann", "bob", "cat"],
      projects: ["Soak one", "Soak two"],
      agents: kSmallAgents,
      mentionsPerHour: 1040,
      pageApiShare: 0.25,
      burstShare: 0.3,
      chainShare: 0,
      away: each(1 / 3),
      crash: each(2 / 3),
    };
  }
  if (name !== "full") throw new Error(`TOVANIX_SOAK_SIZE is "small" or "full", not "${name}"`);
  return {
    name: "full",
    minutes: Number(process.env.TOVANIX_SOAK_MINUTES ?? 120),
    members: ["ann", "bob", "dan", "eve", "gus", "cat", "fay", "hal", "ivy", "jon"],
    hosts: 5,
    pageMembers: ["cat", "fay", "ivy"],
    projects: ["Day one", "Day two", "Day three"],
    agents: kFullAgents,
    mentionsPerHour: 1250,
    pageApiShare: 0,
    burstShare: 0.3,
    chainShare: 0.1,
    // Early in the run, one after another, so that most of it is each host's
    // own uninterrupted life, over which its memory is measured.
    away: [0, 1, 2, 3, 4].map((h) => [h, 0.04 + 0.05 * h] as [number, number]),
    crash: [[0, 0.3]],
  };
}

export const soakProfile = (): SoakProfile => profile(process.env.TOVANIX_SOAK_SIZE ?? "full");
