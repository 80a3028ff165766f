// The content of a section that is not built yet, so the navigation keeps its shape.
export default function ComingSection({ label }: { label: string }) {
  return <p className="muted coming">{label} is coming to this app soon.</p>;
}
