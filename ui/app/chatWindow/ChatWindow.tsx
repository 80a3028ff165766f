// The chat window of one project: header, no-agents banner, the chat tab
// (messages, approvals, composer and mode switch) or the tasks tab, the
// information panel and the invite field.
import { lazy, memo, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { contactsStore } from "../../chat/contactsStore.ts";
import { messagesStore } from "../../chat/messagesStore.ts";
import { useMessageHistory } from "../../chat/useMessageHistory.ts";
import { kLoadingEarlier, useEarlierMessages } from "../../chat/useEarlierMessages.ts";
import { sendMessage } from "../../chat/sendMessage.ts";
import { deleteMessage, retryMessage } from "../../chat/outbox.ts";
import { Composer, type ComposerSendResult } from "../../chat/Composer.tsx";
import { AttachmentDropZone, AttachmentTray, useAttachmentTray } from "../../chat/AttachmentTray.tsx";
import { MessageList } from "../../chat/MessageList.tsx";
import type { AttachmentInfo, ChatMessage, ExecutionMode } from "../../chat/chatTypes.ts";
import { ApprovalsList } from "../../agents/ApprovalsList.tsx";
import { MentionWaits } from "../../agents/mentionWaits/MentionWaits.tsx";
import { mayWait } from "../../agents/mentionWaits/mentionWaits.ts";
import { localAgentsStore } from "../../agents/localAgentsStore.ts";
import { localTurnsStore, stopLocalTurn } from "../../agents/localTurns.ts";
import { taskRequestFromMessage, type TaskRequest } from "../../tasks/taskRequest.ts";
import { ChatHeader, type ChatTab } from "./ChatHeader.tsx";
import { InfoPanel } from "./InfoPanel.tsx";
import { InviteField } from "./InviteField.tsx";
import { ConfirmDialog } from "../../kit/ConfirmDialog.tsx";
import { NoAgentsGuide } from "./NoAgentsGuide.tsx";
import { orgStore } from "../../session/orgStore.ts";
import { useProjectProfile } from "../../boards/projectProfileCache.ts";
import { isPublishedBoard, type ProjectProfile } from "../../boards/projectProfile.ts";
import { isBoardOperator } from "../../boards/banRules.ts";
import { boardControlsFor } from "../../boards/BoardPostControls.tsx";
import "./chatWindow.css";

const TaskListPanel = lazy(() => import("../../tasks/TaskListPanel.tsx"));
const BoardPublishDialog = lazy(() => import("../../boards/BoardPublishDialog.tsx").then((m) => ({ default: m.BoardPublishDialog })));

const kNoMessages: ChatMessage[] = [];
const kAdminRole = "admin";
const kOrgAdminRole = "org-admin";

export interface ChatWindowProps {
  projectId: string;
  narrow: boolean;
  // Narrow windows: shows the sidebar again.
  onBack?: () => void;
  // Raised on every pick from the sidebar: back to the chat tab.
  selectCount: number;
  // The shell asks this window to open its invite field.
  inviteRequested?: boolean;
  onInviteOpened?: () => void;
  // Opens the connect-an-agent dialog for this project.
  onConnect?: (projectId: string, projectName: string) => void;
}

function ModeSwitch({ mode, onMode }: { mode: ExecutionMode; onMode(mode: ExecutionMode): void }) {
  return (
    <div className="switch mode-switch" role="radiogroup" aria-label="Mode">
      {(["plan", "auto"] as const).map((m) => (
        <button key={m} type="button" role="radio" aria-checked={mode === m} onClick={() => onMode(m)}>
          {m === "plan" ? "Plan" : "Auto"}
        </button>
      ))}
    </div>
  );
}

// Its own subscriptions, so that a streaming reply does not redraw it.
const ChatComposer = memo(function ChatComposer({ projectId, mode, replyTo, onReplyDone }: { projectId: string; mode: ExecutionMode; replyTo: ChatMessage | null; onReplyDone(): void }) {
  const onlineAgents = contactsStore((s) => s.contacts.get(projectId)?.onlineAgents);
  // Others' replies stream one at a time: the composer waits for them.
  const othersStreaming = messagesStore((s) => (s.messages[projectId] ?? kNoMessages).some((m) => m.sender === "them" && m.status === "streaming"));
  const tray = useAttachmentTray(projectId, othersStreaming);

  const send = async (text: string, attachments: AttachmentInfo[]): Promise<ComposerSendResult> => {
    // The attachments are tied to the message once the service has stored it.
    const result = await sendMessage(projectId, text, mode, attachments, replyTo ?? undefined);
    if (!result.ok) return result;
    onReplyDone();
    return { ok: true };
  };

  return (
    <AttachmentDropZone tray={tray}>
      <Composer
        onSend={tray.wrapSend(send)}
        disabled={othersStreaming}
        onlineAgents={onlineAgents ?? []}
        projectId={projectId}
        replyTo={replyTo}
        onCancelReply={onReplyDone}
        attachmentTray={<AttachmentTray tray={tray} />}
        attachments={tray.attachments}
        uploading={tray.uploading}
      />
    </AttachmentDropZone>
  );
});

interface ChatMessagesProps {
  projectId: string;
  profile: ProjectProfile | null;
  operator: boolean;
  loading: boolean;
  hasAgents: boolean;
  isAdmin: boolean;
  onConnect?: () => void;
  onHeadless(): void;
  onReply(message: ChatMessage): void;
  onCreateTask(message: ChatMessage): void;
  // Retry and Delete take their buttons away: the focus goes to the composer.
  focusComposer(): void;
}

// The chat tab's list: the only part of the window that follows every chunk.
function ChatMessages({ projectId, profile, operator, loading, hasAgents, isAdmin, onConnect, onHeadless, onReply, onCreateTask, focusComposer }: ChatMessagesProps) {
  const messages = messagesStore((s) => s.messages[projectId] ?? kNoMessages);
  const running = localTurnsStore((s) => s.running);
  const canStop = useCallback((m: ChatMessage) => running.has(m.id), [running]);
  const stop = useCallback((m: ChatMessage) => stopLocalTurn(m.id), []);
  const retry = useCallback(
    (m: ChatMessage) => {
      retryMessage(projectId, m.id);
      focusComposer();
    },
    [projectId, focusComposer],
  );
  const remove = useCallback(
    (m: ChatMessage) => {
      deleteMessage(projectId, m.id);
      focusComposer();
    },
    [projectId, focusComposer],
  );
  const approvals = useMemo(() => <ApprovalsList projectId={projectId} />, [projectId]);
  const boardControls = useMemo(() => boardControlsFor(projectId, profile, operator), [projectId, profile, operator]);
  const waits = useCallback((m: ChatMessage) => (mayWait(m, Date.now()) ? <MentionWaits projectId={projectId} message={m} /> : null), [projectId]);
  const earlier = useEarlierMessages(projectId);

  if (messages.length === 0 && !loading) {
    return (
      <div className="chat-empty">
        {hasAgents ? <p className="muted">Send a message to start the conversation</p> : <NoAgentsGuide isAdmin={isAdmin} onConnect={onConnect} onHeadless={onHeadless} />}
        {approvals}
      </div>
    );
  }
  // The loading notes float over the top of the list rather than sitting in
  // it: coming and going inside the list, they would move every bubble.
  return (
    <div className="message-pane">
      {(loading || earlier.loading) && (
        <p className="muted history-loading" role="status">
          {loading ? "Loading history..." : kLoadingEarlier}
        </p>
      )}
      <MessageList
        messages={messages}
        footer={approvals}
        onReply={onReply}
        onCreateTask={onCreateTask}
        canStop={canStop}
        onStop={stop}
        onRetry={retry}
        onDelete={remove}
        boardControls={boardControls}
        canReveal={operator && boardControls !== undefined}
        below={waits}
        onTop={earlier.onTop}
        onFollowing={earlier.onFollowing}
      />
    </div>
  );
}

export function ChatWindow({ projectId, narrow, onBack, selectCount, inviteRequested, onInviteOpened, onConnect }: ChatWindowProps) {
  const project = contactsStore((s) => s.contacts.get(projectId));
  const hasMessages = messagesStore((s) => (s.messages[projectId]?.length ?? 0) > 0);
  const loading = useMessageHistory(projectId);
  const [tab, setTab] = useState<ChatTab>("chat");
  const [infoOpen, setInfoOpen] = useState(false);
  const [headlessOpen, setHeadlessOpen] = useState(false);
  const [inviteOpen, setInviteOpen] = useState(false);
  const [clearOpen, setClearOpen] = useState(false);
  const [boardOpen, setBoardOpen] = useState(false);
  const profile = useProjectProfile(projectId);
  const orgRole = orgStore((s) => (project?.orgId ? s.orgs.find((o) => o.id === project.orgId)?.role : undefined));
  const [membersChanged, setMembersChanged] = useState(0);
  const [mode, setMode] = useState<ExecutionMode>("auto");
  const [replyTo, setReplyTo] = useState<ChatMessage | null>(null);
  const [taskRequest, setTaskRequest] = useState<TaskRequest | null>(null);
  const section = useRef<HTMLElement>(null);
  const focusComposer = useCallback(() => section.current?.querySelector<HTMLTextAreaElement>('.chat-footer textarea[aria-label="Message"]')?.focus(), []);

  useEffect(() => setTab("chat"), [projectId, selectCount]);

  useEffect(() => {
    if (!inviteRequested) return;
    setInviteOpen(true);
    onInviteOpened?.();
  }, [inviteRequested, onInviteOpened]);

  const reply = useCallback((m: ChatMessage) => setReplyTo(m), []);
  const replyDone = useCallback(() => setReplyTo(null), []);
  const createTask = useCallback((m: ChatMessage) => {
    setTaskRequest(taskRequestFromMessage(m));
    setTab("tasks");
  }, []);
  const taskRequestDone = useCallback(() => setTaskRequest(null), []);
  const openHeadless = useCallback(() => {
    setInfoOpen(true);
    setHeadlessOpen(true);
  }, []);
  const projectName = project?.name ?? "";
  const connect = useMemo(() => onConnect && (() => onConnect(projectId, projectName)), [onConnect, projectId, projectName]);

  if (!project) return null;
  const isAdmin = project.role === kAdminRole;
  const hasAgents = project.onlineAgents.length > 0;
  const operator = isBoardOperator(project.role, orgRole);
  const canPublish = (isAdmin || project.role === kOrgAdminRole) && profile !== null && profile.kind !== "thread";
  const publicBoard = profile !== null && isPublishedBoard(profile);

  const clear = () => {
    messagesStore.getState().clearConversation(projectId);
    const agents = localAgentsStore.getState();
    for (const a of agents.projects) if (a.projectId === projectId) agents.clearSessionId(projectId, a.agentName);
  };

  const body =
    tab === "tasks" ? (
      <div className="tasks-tab">
        <Suspense fallback={<p className="muted">Loading tasks...</p>}>
          <TaskListPanel projectId={projectId} request={taskRequest} onRequestHandled={taskRequestDone} />
        </Suspense>
      </div>
    ) : (
      <ChatMessages projectId={projectId} profile={profile} operator={operator} loading={loading} hasAgents={hasAgents} isAdmin={isAdmin} onConnect={connect} onHeadless={openHeadless} onReply={reply} onCreateTask={createTask} focusComposer={focusComposer} />
    );

  return (
    <section ref={section} className="chat-window" aria-label={project.name || project.id}>
      <div className="chat-column">
        <ChatHeader
          project={project}
          narrow={narrow}
          onBack={onBack}
          tab={tab}
          onTab={setTab}
          isAdmin={isAdmin}
          hasMessages={hasMessages}
          onInvite={() => setInviteOpen((o) => !o)}
          onClear={() => setClearOpen(true)}
          onInfo={() => setInfoOpen((o) => !o)}
          onConnect={connect}
          profile={profile}
          canPublish={canPublish}
          onBoard={() => setBoardOpen(true)}
        />
        {inviteOpen && isAdmin && <InviteField projectId={projectId} onClose={() => setInviteOpen(false)} onAdded={() => setMembersChanged((n) => n + 1)} />}
        {!hasAgents && !publicBoard && (
          <div className="no-agents-banner" role="status">
            No agents connected to this project. {isAdmin ? "Connect one to start getting responses." : "Ask a project admin to connect one."}
            {isAdmin && (
              <button type="button" className="link" onClick={connect ?? openHeadless}>
                Connect an agent →
              </button>
            )}
          </div>
        )}
        <div className="chat-body">{body}</div>
        {tab === "chat" &&
          (project.role === kOrgAdminRole ? (
            <p className="org-admin-notice">You are viewing this project as an org admin. Join the project to participate.</p>
          ) : (
            <div className="chat-footer">
              <ChatComposer projectId={projectId} mode={mode} replyTo={replyTo} onReplyDone={replyDone} />
              <ModeSwitch mode={mode} onMode={setMode} />
            </div>
          ))}
      </div>
      {infoOpen && <InfoPanel projectId={projectId} isAdmin={isAdmin} membersChanged={membersChanged} headlessOpen={headlessOpen} onHeadlessChange={setHeadlessOpen} onClose={() => setInfoOpen(false)} />}
      {boardOpen && profile && (
        <Suspense fallback={null}>
          <BoardPublishDialog projectId={projectId} projectName={projectName} profile={profile} open={boardOpen} onOpenChange={setBoardOpen} />
        </Suspense>
      )}
      <ConfirmDialog open={clearOpen} onOpenChange={setClearOpen} title="Clear chat history" message="Clear chat history for this project?" confirmLabel="Clear" destructive onConfirm={clear} />
    </section>
  );
}
