// The browser's return from GitHub: `gh_code` or `gh_error` in the address
// fragment, read once and removed from the address.

export type GithubReturn = { code: string; error: null } | { code: null; error: string };

export function readGithubReturn(): GithubReturn | null {
  const hash = window.location.hash.replace(/^#/, "");
  if (!hash) return null;
  const params = new URLSearchParams(hash);
  const code = params.get("gh_code");
  const error = params.get("gh_error");
  if (code === null && error === null) return null;
  window.history.replaceState(window.history.state, "", window.location.pathname + window.location.search);
  return error !== null ? { code: null, error } : { code: code ?? "", error: null };
}
