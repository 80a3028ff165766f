// Runs a local agent for a message at once when the sender's account is
// trusted, else queues an approval for the user (`dropped` when it leaves the
// queue unanswered).
import { trustStore } from "./trustStore.ts";

export const kDefaultSenderName = "A teammate";

export function gateRun(
  projectId: string,
  accountId: string,
  agentName: string,
  text: string,
  signedInUserId: string | null,
  run: () => void,
  senderName: string = kDefaultSenderName,
  decline?: () => void,
  dropped?: () => void,
): void {
  const store = trustStore.getState();
  if (store.isTrusted(projectId, accountId, signedInUserId)) {
    run();
    return;
  }
  store.addPending({
    id: crypto.randomUUID(),
    projectId,
    senderId: accountId,
    senderName,
    agentName,
    text,
    run: (trustFromNow) => {
      // An unknown account cannot be trusted: it would stand for every sender without one.
      if (trustFromNow && accountId) trustStore.getState().trust(projectId, accountId);
      run();
    },
    ...(decline ? { decline } : {}),
    ...(dropped ? { dropped } : {}),
  });
}
