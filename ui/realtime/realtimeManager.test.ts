import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { authStore } from "../session/authStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { defaultSettings } from "../platform/appSettings.ts";
import { startRealtimeManager, type RealtimeManager, type RealtimeProject, type Watched } from "./realtimeManager.ts";
import type { OnlineState } from "./onlineList.ts";
import type { PresenceLocalAgent } from "./presenceData.ts";
import { fakeRealtime, type FakeRealtime } from "../test/fakeRealtime.ts";
import { publishWithTimeout } from "./publishWithTimeout.ts";

const flush = () => new Promise((r) => setTimeout(r, 0));
// A value the test changes, as the layers above hand them to the manager.
function watched<T>(initial: T): Watched<T> & { set(v: T): void } {
  let value = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    subscribe: (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    set: (v) => {
      value = v;
      listeners.forEach((l) => l());
    },
  };
}

let projects: ReturnType<typeof watched<readonly RealtimeProject[]>>;
let localAgents: ReturnType<typeof watched<readonly PresenceLocalAgent[]>>;
const online = new Map<string, OnlineState>();
const setProjects = (...ids: Array<[string, string?]>) =>
  projects.set(ids.map(([id, role = "member"]) => ({ id, role, ablyChannelName: `tovanix:project:${id}` })));

let rt: FakeRealtime;
let created: number;
let manager: RealtimeManager | null;
const messages: Array<[string, unknown]> = [];
const refreshes: number[] = [];

function start(isDesktop = false, heartbeatAll = vi.fn()) {
  manager = startRealtimeManager({
    projects,
    localAgents,
    onOnlineState: (projectId, state) => online.set(projectId, state),
    createClient: () => {
      created += 1;
      return rt;
    },
    onChannelMessage: (projectId, m) => messages.push([projectId, m.data]),
    onRefreshProjects: () => refreshes.push(1),
    isDesktop,
    heartbeatAll,
  });
  return heartbeatAll;
}

beforeEach(() => {
  rt = fakeRealtime();
  created = 0;
  manager = null;
  messages.length = 0;
  refreshes.length = 0;
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "https://api.test", machineName: "studio" });
  authStore.getState().setAuth("tok", "u1", "ann");
  projects = watched<readonly RealtimeProject[]>([]);
  localAgents = watched<readonly PresenceLocalAgent[]>([]);
  online.clear();
});

afterEach(() => manager?.stop());

describe("the realtime manager", () => {
  it("connects a user without projects to their user channel, and joins the first project added", async () => {
    start();
    expect(created).toBe(1);
    expect([...rt.channels.keys()]).toEqual(["tovanix:user:u1"]);
    // A refresh published just before the channel attached is not missed.
    expect(rt.channels.get("tovanix:user:u1")?.options).toEqual({ rewind: "2m" });
    rt.channels.get("tovanix:user:u1")?.deliver({ name: "refresh-projects" });
    expect(refreshes).toEqual([1]);

    setProjects(["p1"]);
    await flush();
    expect(created).toBe(1);
    expect(rt.channels.get("tovanix:project:p1")?.options).toEqual({ rewind: "2m" });
    // The token of a user without projects grants no project channel yet.
    expect(rt.log).toEqual(["reauthorize", "enter tovanix:project:p1"]);
  });

  it("waits for a sign-in before connecting", () => {
    authStore.getState().clearAuth();
    start();
    expect(created).toBe(0);
    authStore.getState().setAuth("tok", "u1", "ann");
    expect(created).toBe(1);
  });

  it("joins every project but org-admin ones, and derives the online list after entering", async () => {
    setProjects(["p1"], ["p2", "org-admin"]);
    start();
    const ch = rt.channels.get("tovanix:project:p1");
    if (!ch) throw new Error("not joined");
    ch.members = [
      { clientId: "u1", connectionId: "c1", data: { userId: "u1", isAgent: false } },
      { clientId: "u2", connectionId: "c2", data: { userId: "u2", isAgent: true, agentName: "Bot" } },
    ];
    await flush();
    expect(rt.channels.has("tovanix:project:p2")).toBe(false);
    expect(online.get("p1")).toMatchObject({ isOnline: true, onlineMemberCount: 2, onlineAgents: [{ connectionId: "c2", agentName: "Bot" }] });
    ch.members = ch.members.slice(0, 1);
    ch.presenceListeners.forEach((l) => l());
    await flush();
    expect(online.get("p1")).toMatchObject({ onlineMemberCount: 1, onlineAgents: [] });
    ch.messageListeners.forEach((l) => l({ name: "message", data: { type: "typing" } }));
    expect(messages).toEqual([["p1", { type: "typing" }]]);
  });

  it("re-authorizes once before joining an added project, and not for a change that adds none", async () => {
    setProjects(["p1"]);
    start();
    await flush();
    setProjects(["p1"]);
    await flush();
    expect(rt.log.filter((l) => l === "reauthorize")).toEqual([]);
    setProjects(["p1"], ["p2"]);
    await flush();
    await flush();
    expect(rt.log.slice(1)).toEqual(["reauthorize", "enter tovanix:project:p2"]);
  });

  it("joins anyway when re-authorization fails", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    setProjects(["p1"]);
    start();
    rt.reauthorizeResult = () => Promise.reject(new Error("token refused"));
    setProjects(["p1"], ["p3"]);
    await flush();
    await flush();
    expect(rt.channels.has("tovanix:project:p3")).toBe(true);
  });

  it("updates presence when the local agents change", async () => {
    setProjects(["p1"]);
    start();
    await flush();
    localAgents.set([{ projectId: "p1", agentName: "Builder", agentInstructions: "" }]);
    await flush();
    const ch = rt.channels.get("tovanix:project:p1");
    expect(rt.log.at(-1)).toBe("update tovanix:project:p1");
    expect(ch?.entered.at(-1)).toMatchObject({ isAgent: true, agentName: "Builder", machineName: "studio", agents: [{ agentName: "Builder" }] });
  });

  it("reloads projects on refresh-projects and sends heartbeats on the desktop until stopped", async () => {
    vi.useFakeTimers();
    try {
      setProjects(["p1"]);
      const heartbeatAll = start(true);
      expect(heartbeatAll).toHaveBeenCalledTimes(1);
      vi.advanceTimersByTime(120_000);
      expect(heartbeatAll).toHaveBeenCalledTimes(2);
      rt.channels.get("tovanix:user:u1")?.namedListeners.get("refresh-projects")?.forEach((l) => l({ name: "refresh-projects" }));
      expect(refreshes).toEqual([1]);
      manager?.stop();
      manager = null;
      vi.advanceTimersByTime(240_000);
      expect(heartbeatAll).toHaveBeenCalledTimes(2);
      expect(rt.channels.get("tovanix:project:p1")?.left).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("publishWithTimeout", () => {
  it("fails with publish timed out after 5 seconds without an answer", async () => {
    vi.useFakeTimers();
    try {
      const ch = fakeRealtime().channel("c");
      ch.publish = () => new Promise(() => {});
      const p = publishWithTimeout(ch, { type: "meta" });
      const check = expect(p).rejects.toThrow("publish timed out");
      vi.advanceTimersByTime(5000);
      await check;
    } finally {
      vi.useRealTimers();
    }
  });

  it("fails as the publish did", async () => {
    const ch = fakeRealtime().channel("c");
    ch.publish = () => Promise.reject(new Error("denied"));
    await expect(publishWithTimeout(ch, {})).rejects.toThrow("denied");
  });
});
