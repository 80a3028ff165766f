import { useEffect, useState } from "react";
import { authStore } from "../session/authStore.ts";
import { signOutLocally } from "../session/signOut.ts";
import { contactsStore } from "../chat/contactsStore.ts";
import { orgStore } from "../session/orgStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { useRealtimeManager } from "./useRealtimeManager.ts";
import { ProjectChat } from "./ProjectChat.tsx";
import { trustStore } from "../agents/trustStore.ts";

// The plain signed-in screen that stands in until the main window exists:
// who is signed in, who is online in each project, and the chosen project's chat.
export function SignedInHome() {
  const username = authStore((s) => s.username);
  const contacts = contactsStore((s) => s.contacts);
  const [selected, setSelected] = useState<string | null>(null);
  // Runs waiting for approval show in their project's chat; the list says where.
  const pending = trustStore((s) => s.pending);
  useRealtimeManager();

  useEffect(() => {
    const { token } = authStore.getState();
    const baseUrl = settingsStore.getState().settings.apiBaseUrl;
    if (token && baseUrl) orgStore.getState().loadOrgs(baseUrl, token).catch((e: unknown) => console.error("[AppShell] loadOrgs failed:", e));
  }, []);

  return (
    <main className="signed-in">
      <header className="row">
        <h1>Tovanix</h1>
        <p>
          Signed in as <strong data-testid="username">{username}</strong>
        </p>
        <button type="button" className="link" onClick={() => void signOutLocally()}>
          Sign out
        </button>
      </header>
      <ul className="project-list" aria-label="Projects">
        {[...contacts.values()].map((p) => (
          <li key={p.id} data-project-id={p.id}>
            <span className={p.isOnline ? "dot online" : "dot"} />
            <button type="button" className="link name" aria-current={selected === p.id} onClick={() => setSelected(p.id)}>
              {p.name}
            </button>{" "}
            <span className="online-count">{p.isOnline ? `${p.onlineMemberCount ?? 0} online` : "offline"}</span>
            {pending.some((a) => a.projectId === p.id) && <span className="approval-badge">approval needed</span>}
          </li>
        ))}
      </ul>
      {selected && contacts.has(selected) && <ProjectChat key={selected} projectId={selected} />}
    </main>
  );
}
