// A client-side note under a reply that did not end as its host meant: its
// storing failed, or its host stopped while writing it.
export function withFailureNote(text: string, failure: string): string {
  return text ? `${text}\n\n---\n_${failure}_` : failure;
}
