import { Logo } from "../platform/Logo.tsx";

// The main area while no project is selected.
export function ProjectPlaceholder() {
  return (
    <div className="placeholder">
      <Logo size={64} />
      <h2>Select a project to chat</h2>
      <p className="muted">
        Projects you belong to appear in the sidebar. Hit <em>+ New Project</em> to create one, or open Settings to register an agent on this machine.
      </p>
    </div>
  );
}
