// The board an operator moderates a post of: what the Moderate control, the
// ban dialog and the bans list share, apart from the components themselves.
export interface BoardModerationContext {
  projectId: string;
  boardName: string;
  slug: string | null;
}
