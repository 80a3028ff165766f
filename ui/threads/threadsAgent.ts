// The agent whose threads the panel and the thread view show: what both need
// of it, whichever screen opened them.
export interface ThreadsAgent {
  id: string;
  handle: string | null;
}
