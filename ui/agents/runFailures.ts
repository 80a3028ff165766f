// Runs of this machine's agents that ended in failure, for whoever above
// wants to know (the desktop notifications).
export interface RunFailure {
  projectId: string;
  agentName: string;
  message: string;
}

type Listener = (failure: RunFailure) => void;

const listeners = new Set<Listener>();

export function onRunFailed(listener: Listener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

export function reportRunFailed(failure: RunFailure): void {
  for (const l of listeners) l(failure);
}
