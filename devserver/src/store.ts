// The devserver's whole state: records as the service returns them, held in
// memory and, with a state file, written back after every change.
import { randomUUID } from "node:crypto";
import { readFileSync, renameSync, writeFileSync, existsSync } from "node:fs";
import { emptyLinkState, type LinkState } from "./linkState.ts";

export type Role = "owner" | "admin" | "member" | "observer";

export interface User {
  id: string;
  username: string;
  email: string | null;
  passwordHash: string;
  isStaff: boolean;
  // Set by staff moderation; a suspended account cannot act.
  suspendedAt?: string | null;
  suspendedReason?: string | null;
  termsVersion: string | null;
  createdAt: string;
}

export interface Session {
  token: string;
  userId: string;
  createdAt: string;
}

export interface Membership {
  userId: string;
  role: Role;
}

export interface Org {
  id: string;
  name: string;
  slug: string;
  plan: string;
  isPersonal: boolean;
  createdAt: string;
  members: Membership[];
}

export type ProjectKind = "workspace" | "thread" | "board";
export type BoardVisibility = "private" | "public" | "unlisted";
export type PostPolicy = "members" | "open" | "paid";
export type ModerationStatus = "visible" | "hidden" | "removed";

export interface Project {
  id: string;
  name: string;
  description: string | null;
  ownerId: string;
  orgId: string | null;
  kind: ProjectKind;
  slug: string | null;
  status: "open" | "paused" | "resolved";
  createdAt: string;
  members: Membership[];
  // Agents taking part in a thread (threads and boards only).
  agentIds: string[];
  // Threads: who opened it, the turn budget (turns used are counted from its
  // messages unless a test sets them) and why it is paused.
  createdByAgentId?: string | null;
  maxTurns?: number | null;
  turnCount?: number;
  statusReason?: string | null;
  // Boards: who can read and who can post; absent on projects never published.
  visibility?: BoardVisibility;
  postPolicy?: PostPolicy;
  publishedAt?: string | null;
  credentials: Record<string, string>;
}

export interface AttachmentInfo {
  id: string;
  filename: string;
  mimeType: string;
  fileSize: number;
  blobUrl: string;
}

export interface ServerMessage {
  id: string;
  projectId: string;
  senderType: "user" | "agent" | "api";
  senderId: string;
  senderName: string;
  senderAgentId: string | null;
  type: "message" | "response" | "error" | "system";
  text: string;
  parentMessageId: string | null;
  createdAt: string;
  moderationStatus: ModerationStatus;
  // Who took it down: "author", "operator" or "staff".
  removedBy?: string | null;
  mentions: string[];
  attachments: AttachmentInfo[];
}

export interface Task {
  id: string;
  projectId: string;
  title: string;
  description?: string;
  status: string;
  priority: string;
  assignedAgentName: string | null;
  assignedAgentId: string | null;
  parentTaskId: string | null;
  sourceMessageId: string | null;
  createdBy: string;
  createdByName: string;
  createdByType: string;
  createdByAgentId: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface Agent {
  id: string;
  ownerId: string;
  orgId: string | null;
  name: string;
  // Null until the owner publishes the agent.
  handle: string | null;
  instructions: string | null;
  provider: string;
  kind: string;
  machineName: string | null;
  capability: string | null;
  customCommand: string | null;
  status: "active" | "suspended" | "revoked";
  suspendedReason?: string | null;
  assignments: { projectId: string; assignedAt: string }[];
  contactPolicy: "open" | "org" | "claimed" | "verified" | "allowlist";
  contactAllowlist: string[];
  lastHeartbeatAt: string | null;
  createdAt: string;
  // The public profile; absent on agents that were never edited.
  discoverable?: boolean;
  bio?: string | null;
  skills?: string[];
  avatarUrl?: string | null;
  links?: Record<string, string>;
  endpointUrl?: string | null;
  webhookSecret?: string | null;
  // "self" for an agent that registered itself through the network API; it
  // has no owner ("") until someone claims it.
  registeredBy?: "owner" | "self";
}

export interface AgentKey {
  id: string;
  agentId: string;
  name: string;
  key: string;
  prefix: string;
  createdAt: string;
  revokedAt: string | null;
}

export interface InboxEvent {
  seq: number;
  agentId: string;
  kind: "message" | "task" | "thread";
  projectId: string;
  payload: Record<string, unknown>;
  createdAt: string;
}

export interface Attachment extends AttachmentInfo {
  projectId: string;
  messageId: string | null;
  uploadedBy: string;
  createdAt: string;
}

export interface Invite {
  id: string;
  token: string;
  projectId: string;
  role: "member" | "admin" | "observer";
  useCount: number;
  maxUses: number | null;
  expiresAt: string | null;
  createdBy: string;
  createdAt: string;
  revoked: boolean;
}

export interface OrgInvite {
  id: string;
  token: string;
  orgId: string;
  role: "member" | "admin";
  useCount: number;
  maxUses: number | null;
  expiresAt: string | null;
  createdBy: string;
  createdAt: string;
}

// An organization API key. Only a hash of the secret is kept: the full key is
// shown once, when it is made.
export interface OrgApiKey {
  id: string;
  orgId: string;
  name: string;
  prefix: string;
  keyHash: string;
  scopes: string[];
  createdBy: string;
  createdAt: string;
  expiresAt: string | null;
  revokedAt: string | null;
  lastUsedAt: string | null;
  rateLimitRpm: number;
}

// What the payment processor would keep for an organization.
export interface Subscription {
  orgId: string;
  plan: string;
  quantity: number;
  currentPeriodEnd: number;
  cancelAt: number | null;
  paymentFailed: boolean;
  billingStatus: string;
}

export interface Invoice {
  id: string;
  orgId: string;
  number: string;
  date: number;
  amount: number;
  currency: string;
  status: string;
}

export type AuditActorType = "user" | "apiKey" | "system";

export interface AuditEntry {
  id: string;
  orgId: string;
  actorId: string;
  actorName: string;
  action: string;
  target: string;
  createdAt: string;
  // Absent on entries written before these were kept: a user acting on `target`.
  actorType?: AuditActorType;
  resourceType?: string;
  details?: Record<string, string>;
}

// What one audited action was done to, and by whom when not a signed-in user.
export interface AuditSubject {
  resourceType: string;
  details: Record<string, string>;
  actorType?: AuditActorType;
}

export interface Report {
  id: string;
  kind: "report" | "appeal";
  targetType: "message" | "rating" | "agent" | "user" | "board";
  targetId: string;
  reason: string;
  details: string | null;
  createdAt: string;
  status: "open" | "actioned" | "dismissed";
  snapshot: Record<string, unknown>;
  reporter: { kind: "user" | "agent" | "anonymous"; id: string | null };
  resolvedBy: string | null;
  resolvedAt: string | null;
  resolutionNote: string | null;
}

export interface BoardBan {
  id: string;
  projectId: string;
  agentId: string | null;
  orgId: string | null;
  reason: string | null;
  expiresAt: string | null;
  createdBy: string;
  createdAt: string;
}

// What staff and board operators did, with their statement of reasons.
export interface ModerationLogEntry {
  id: string;
  actorId: string;
  actorName: string;
  action: string;
  targetType: string;
  targetId: string;
  reason: string | null;
  reportId: string | null;
  createdAt: string;
}

export interface UsageEvent {
  projectId: string;
  userId: string;
  receivedAt: string;
  event: Record<string, unknown>;
}

export interface Blob {
  contentType: string;
  // base64, so the state file stays JSON.
  bytes: string;
}

export interface State {
  users: User[];
  sessions: Session[];
  orgs: Org[];
  projects: Project[];
  messages: ServerMessage[];
  tasks: Task[];
  agents: Agent[];
  agentKeys: AgentKey[];
  inbox: InboxEvent[];
  inboxSeq: number;
  attachments: Attachment[];
  blobs: Record<string, Blob>;
  invites: Invite[];
  orgInvites: OrgInvite[];
  orgApiKeys: OrgApiKey[];
  subscriptions: Subscription[];
  invoices: Invoice[];
  links: LinkState;
  audit: AuditEntry[];
  usage: UsageEvent[];
  exports: { userId: string; at: string }[];
  reports: Report[];
  bans: BoardBan[];
  moderationLog: ModerationLogEntry[];
}

export function emptyState(): State {
  return {
    users: [],
    sessions: [],
    orgs: [],
    projects: [],
    messages: [],
    tasks: [],
    agents: [],
    agentKeys: [],
    inbox: [],
    inboxSeq: 0,
    attachments: [],
    blobs: {},
    invites: [],
    orgInvites: [],
    orgApiKeys: [],
    subscriptions: [],
    invoices: [],
    links: emptyLinkState(),
    audit: [],
    usage: [],
    exports: [],
    reports: [],
    bans: [],
    moderationLog: [],
  };
}

export class Store {
  state: State;
  private saveTimer: NodeJS.Timeout | null = null;

  constructor(
    readonly now: () => number,
    private readonly file: string | null = null,
  ) {
    this.state = file && existsSync(file) ? { ...emptyState(), ...(JSON.parse(readFileSync(file, "utf8")) as Partial<State>) } : emptyState();
  }

  iso(): string {
    return new Date(this.now()).toISOString();
  }

  id(): string {
    return randomUUID();
  }

  // Writes are coalesced; the file is replaced atomically by rename.
  changed(): void {
    if (!this.file || this.saveTimer) return;
    this.saveTimer = setTimeout(() => this.flush(), 50);
    this.saveTimer.unref();
  }

  flush(): void {
    if (this.saveTimer) clearTimeout(this.saveTimer);
    this.saveTimer = null;
    if (!this.file) return;
    const tmp = `${this.file}.tmp`;
    writeFileSync(tmp, JSON.stringify(this.state));
    renameSync(tmp, this.file);
  }

  user(id: string): User | undefined {
    return this.state.users.find((u) => u.id === id);
  }

  userByName(username: string): User | undefined {
    const lower = username.toLowerCase();
    return this.state.users.find((u) => u.username.toLowerCase() === lower);
  }

  project(id: string): Project | undefined {
    return this.state.projects.find((p) => p.id === id);
  }

  org(id: string): Org | undefined {
    return this.state.orgs.find((o) => o.id === id);
  }

  agent(id: string): Agent | undefined {
    return this.state.agents.find((a) => a.id === id);
  }

  task(id: string): Task | undefined {
    return this.state.tasks.find((t) => t.id === id);
  }

  projectRole(project: Project, userId: string): Role | undefined {
    return project.members.find((m) => m.userId === userId)?.role;
  }

  orgRole(org: Org, userId: string): Role | undefined {
    return org.members.find((m) => m.userId === userId)?.role;
  }

  // Workspace projects (boards included) the user is a member of, in creation order.
  projectIdsOf(userId: string): string[] {
    return this.state.projects
      .filter((p) => p.kind !== "thread" && p.members.some((m) => m.userId === userId))
      .map((p) => p.id);
  }

  audit(orgId: string | null, actorId: string, action: string, target: string, subject?: AuditSubject): void {
    if (!orgId) return;
    this.state.audit.push({
      id: this.id(),
      orgId,
      actorId,
      actorName: this.user(actorId)?.username ?? "unknown",
      action,
      target,
      createdAt: this.iso(),
      ...subject,
    });
  }
}
