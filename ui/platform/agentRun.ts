// Agent runs on this machine, through the host's streaming run command.
import { hostIpc, isDesktop } from "./hostIpc.ts";

export interface AttachmentInfo {
  id: string;
  filename: string;
  mimeType: string;
  fileSize: number;
  blobUrl: string;
}

export interface ClientApiKeys {
  anthropic?: string;
  openai?: string;
  google?: string;
  custom?: string;
}

export interface AgentRunRequest {
  prompt: string;
  projectDir: string;
  responseId: string;
  systemPrompt: string;
  conversationContext: string;
  agentProvider?: string;
  customCommand?: string;
  capability?: string;
  executionMode?: string;
  attachments?: AttachmentInfo[];
  sessionId?: string;
  continueSession?: boolean;
  clientApiKeys?: ClientApiKeys;
  authToken?: string;
  networkKey?: string;
}

export const kBrowserRunMessage = "Agent streaming is only available on desktop agent machines.";

export async function runAgentStream(request: AgentRunRequest): Promise<void> {
  if (!isDesktop) throw new Error(kBrowserRunMessage);
  await hostIpc().invoke<null>("run_agent_stream", { ...request });
}

// Stops a run under way: it ends with one final chunk whose error is "Stopped by the user.".
// False when nothing was stopped (an unknown or finished run, or no desktop host).
export async function stopAgentRun(responseId: string): Promise<boolean> {
  if (!isDesktop) return false;
  return hostIpc().invoke<boolean>("stop_agent_run", { responseId });
}
