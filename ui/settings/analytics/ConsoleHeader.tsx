// The console's title, plan badge, organization id, and the range tabs.
import type { StatsRange } from "../../session/orgStore.ts";
import { planName } from "../../session/planCatalog.ts";
import { copyText } from "../../kit/copyText.ts";
import { useFlash } from "../../kit/useFlash.ts";

export const kRanges: { id: StatsRange; label: string }[] = [
  { id: "1d", label: "Today" },
  { id: "7d", label: "7 days" },
  { id: "30d", label: "30 days" },
];

interface Props {
  org: { id: string; name: string; plan: string };
  range: StatsRange;
  showRanges: boolean;
  onRange(range: StatsRange): void;
}

export function ConsoleHeader({ org, range, showRanges, onRange }: Props) {
  const [copied, flashCopied] = useFlash(2000);
  return (
    <header className="console-header">
      <div className="console-title">
        <div className="row-start">
          <h3>Operations Console</h3>
          <span className="badge">{planName(org.plan)}</span>
        </div>
        <div className="row-start">
          <span>{org.name}</span>
          <code className="org-id">{org.id}</code>
          <button
            type="button"
            className="button small-button"
            title="Copy Org ID"
            onClick={() => void copyText(org.id).then(flashCopied, (e: unknown) => console.warn("[console] copy failed:", e))}
          >
            {copied ? "Copied!" : "Copy"}
          </button>
        </div>
      </div>
      {showRanges && (
        <div className="range-tabs" role="tablist" aria-label="Range">
          {kRanges.map((r) => (
            <button key={r.id} type="button" role="tab" aria-selected={r.id === range} className={r.id === range ? "range-tab active" : "range-tab"} onClick={() => onRange(r.id)}>
              {r.label}
            </button>
          ))}
        </div>
      )}
    </header>
  );
}
