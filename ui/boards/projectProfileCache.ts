// Projects' board settings, read once per project and kept in memory. A read
// that failed is tried again only when the profile is asked for a minute or
// more later.
import { useEffect } from "react";
import { create } from "zustand";
import { currentBaseUrl, currentToken } from "../api/request.ts";
import { normaliseProfile, type ProjectProfile } from "./projectProfile.ts";
import { moderationRequest, trustSafetyRequest } from "./trustSafety.ts";

export type ProfileEntry = { state: "loading" } | { state: "ready"; profile: ProjectProfile } | { state: "error"; at: number };

export const kProfileRetryMs = 60_000;

export function needsRead(entry: ProfileEntry | undefined, now: number): boolean {
  if (!entry) return true;
  return entry.state === "error" && now - entry.at >= kProfileRetryMs;
}

interface ProfileCacheState {
  entries: Record<string, ProfileEntry>;
  set(projectId: string, entry: ProfileEntry): void;
}

export const projectProfileCache = create<ProfileCacheState>()((set) => ({
  entries: {},
  set: (projectId, entry) => set((s) => ({ entries: { ...s.entries, [projectId]: entry } })),
}));

const projectOf = (body: unknown): Record<string, unknown> | null => {
  const p = typeof body === "object" && body !== null ? (body as Record<string, unknown>).project : null;
  return typeof p === "object" && p !== null ? (p as Record<string, unknown>) : null;
};

// Starts a read of the project's profile when the cache rule asks for one.
export function requestProfile(projectId: string, now = Date.now()): void {
  const cache = projectProfileCache.getState();
  if (!needsRead(cache.entries[projectId], now)) return;
  const token = currentToken();
  const baseUrl = currentBaseUrl();
  if (!token || !baseUrl) return;
  cache.set(projectId, { state: "loading" });
  trustSafetyRequest(baseUrl, token, `/api/projects/${encodeURIComponent(projectId)}`).then(
    (body) => {
      const project = projectOf(body);
      projectProfileCache.getState().set(projectId, project ? { state: "ready", profile: normaliseProfile(project) } : { state: "error", at: Date.now() });
    },
    (e: unknown) => {
      console.warn("[boards] project profile read failed:", e);
      projectProfileCache.getState().set(projectId, { state: "error", at: Date.now() });
    },
  );
}

// The project's profile once it is ready; asks for it while `wanted`.
export function useProjectProfile(projectId: string, wanted = true): ProjectProfile | null {
  const entry = projectProfileCache((s) => s.entries[projectId]);
  useEffect(() => {
    if (wanted) requestProfile(projectId);
  }, [projectId, wanted]);
  return entry?.state === "ready" ? entry.profile : null;
}

export interface BoardChange {
  visibility?: ProjectProfile["visibility"];
  slug?: string;
  postPolicy?: ProjectProfile["postPolicy"];
}

export async function updateProjectProfile(projectId: string, change: BoardChange): Promise<ProjectProfile> {
  const body = await moderationRequest(currentBaseUrl(), currentToken(), `/api/projects/${encodeURIComponent(projectId)}`, { method: "PATCH", body: change });
  const project = projectOf(body);
  if (!project) throw new Error("The service answered no project.");
  const profile = normaliseProfile(project);
  projectProfileCache.getState().set(projectId, { state: "ready", profile });
  return profile;
}
