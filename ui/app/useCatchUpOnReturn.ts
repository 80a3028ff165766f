// On the desktop, every return of this machine (the window opening, a
// sign-in, the realtime connection back after a loss, the machine awake
// again) first stores how the replies it was writing when it last died
// ended, then catches each project up on what was asked while it was away,
// tasks included. A project added later is caught up when it arrives, which
// starts its cursor.
import { useEffect } from "react";
import { isDesktop } from "../platform/hostIpc.ts";
import { errorText } from "../api/errorExtraction.ts";
import { authStore } from "../session/authStore.ts";
import { currentRealtimeClient, onRealtimeConnected } from "../realtime/realtimeClient.ts";
import { kRewind } from "../realtime/realtimeManager.ts";
import { contactsStore, type ProjectContact } from "../chat/contactsStore.ts";
import { localAgentsStore } from "../agents/localAgentsStore.ts";
import { catchUpProject } from "../agents/catchUp/catchUp.ts";
import { noticeAgents } from "../agents/catchUp/catchUpCursor.ts";
import { storeInterruptedTurns } from "../agents/catchUp/interruptedTurns.ts";
import { failInterruptedTask, waitingTasks } from "../tasks/taskCatchUp.ts";

// A catch-up that failed (the service unreachable) is tried again after this.
export const kCatchUpRetryMs = 15_000;
const kOrgAdminRole = "org-admin";

export function useCatchUpOnReturn(): void {
  useEffect(() => {
    if (!isDesktop) return;
    let stopped = false;
    const running = new Set<string>();
    const again = new Set<string>();
    // Projects caught up since the connection was last made.
    const done = new Set<string>();
    const timers = new Set<ReturnType<typeof setTimeout>>();

    const catchUp = (project: ProjectContact): void => {
      const client = currentRealtimeClient();
      if (stopped || !client || project.role === kOrgAdminRole) return;
      if (running.has(project.id)) {
        again.add(project.id);
        return;
      }
      running.add(project.id);
      done.add(project.id);
      const channel = client.channel(project.ablyChannelName, { rewind: kRewind });
      catchUpProject(project.id, channel, () => waitingTasks(project.id, channel))
        .catch((e: unknown) => {
          console.warn(`[catchUp] ${project.id} failed, trying again in ${kCatchUpRetryMs / 1000} s:`, errorText(e));
          done.delete(project.id);
          const timer = setTimeout(() => {
            timers.delete(timer);
            const now = contactsStore.getState().contacts.get(project.id);
            if (now && !done.has(project.id)) catchUp(now);
          }, kCatchUpRetryMs);
          timers.add(timer);
        })
        .finally(() => {
          running.delete(project.id);
          if (again.delete(project.id)) {
            const now = contactsStore.getState().contacts.get(project.id);
            if (now) catchUp(now);
          }
        });
    };

    const returned = async (): Promise<void> => {
      const userId = authStore.getState().userId;
      if (!userId) return;
      done.clear();
      await noticeAgents(userId, localAgentsStore.getState().projects);
      await storeInterruptedTurns(userId, failInterruptedTask).catch((e: unknown) => console.warn("[catchUp] storing interrupted replies failed:", errorText(e)));
      for (const project of contactsStore.getState().contacts.values()) catchUp(project);
    };

    const stopConnected = onRealtimeConnected(() => void returned());
    const stopProjects = contactsStore.subscribe((s, prev) => {
      if (s.contacts === prev.contacts) return;
      for (const project of s.contacts.values()) if (!done.has(project.id) && !running.has(project.id)) catchUp(project);
    });
    const stopAgents = localAgentsStore.subscribe((s, prev) => {
      const userId = authStore.getState().userId;
      if (userId && s.projects !== prev.projects) void noticeAgents(userId, s.projects);
    });
    void returned();
    return () => {
      stopped = true;
      for (const t of timers) clearTimeout(t);
      stopConnected();
      stopProjects();
      stopAgents();
    };
  }, []);
}
