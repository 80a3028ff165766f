// A link page that cannot go on: an icon, the reason, and the way home.
import type { ReactNode } from "react";
import "./linkPages.css";

export function LinkProblem({ icon, title, text, children }: { icon?: string; title?: string; text: string; children?: ReactNode }) {
  return (
    <div className="center-screen">
      <div className="card link-page-card">
        {icon && <p className="link-page-icon">{icon}</p>}
        {title && <h1>{title}</h1>}
        <p>{text}</p>
        {children}
        <a href="/" className="button">
          Go to homepage
        </a>
      </div>
    </div>
  );
}
