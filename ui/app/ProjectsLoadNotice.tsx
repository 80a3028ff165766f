// The bar across the top when the project list could not be loaded.
export function ProjectsLoadNotice({ text, onHide }: { text: string; onHide: () => void }) {
  return (
    <div className="notice-bar" role="status">
      <span>{text}</span>
      <button type="button" className="link" onClick={() => window.location.reload()}>
        Retry
      </button>
      <button type="button" className="link" aria-label="Hide" onClick={onHide}>
        ×
      </button>
    </div>
  );
}
