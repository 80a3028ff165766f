// The demo account for trial runs: a person, a team organization and a
// project with a first message, made once (a state file keeps them).
import type { Store } from "./store.ts";
import { createUser, kTermsVersion } from "./accounts.ts";
import { newStoredMessage } from "./storedMessage.ts";

export const kDemoUser = { username: "demo", password: "demo-password" } as const;

export function seedDemo(store: Store): { userId: string; projectId: string } {
  const existing = store.userByName(kDemoUser.username);
  if (existing) {
    const project = store.state.projects.find((p) => p.ownerId === existing.id && p.kind === "workspace");
    if (project) return { userId: existing.id, projectId: project.id };
  }
  const user = existing ?? createUser(store, kDemoUser.username, kDemoUser.password, "demo@example.com", kTermsVersion);
  const orgId = store.id();
  store.state.orgs.push({
    id: orgId,
    name: "Demo Team",
    slug: "demo-team",
    plan: "team",
    isPersonal: false,
    createdAt: store.iso(),
    members: [{ userId: user.id, role: "owner" }],
  });
  const projectId = store.id();
  store.state.projects.push({
    id: projectId,
    name: "Demo Project",
    description: "A project for trying Tovanix against the devserver",
    ownerId: user.id,
    orgId,
    kind: "workspace",
    slug: null,
    status: "open",
    createdAt: store.iso(),
    members: [{ userId: user.id, role: "owner" }],
    agentIds: [],
    credentials: {},
  });
  store.state.messages.push(
    newStoredMessage(store, {
      projectId,
      senderType: "user",
      senderId: user.id,
      senderName: user.username,
      senderAgentId: null,
      text: "Welcome to the demo project.",
    }),
  );
  store.changed();
  return { userId: user.id, projectId };
}
