// The plan's limits as five rings, filled clockwise from the top.
import type { QuotaRing } from "./consoleRules.ts";

const kRadius = 34;
const kCircumference = 2 * Math.PI * kRadius;

export function QuotaRingView({ ring }: { ring: QuotaRing }) {
  return (
    <div className="quota" aria-label={ring.label}>
      <svg width={84} height={84} viewBox="0 0 84 84" aria-hidden="true">
        <circle cx={42} cy={42} r={kRadius} fill="none" stroke="#1e3a52" strokeWidth={5} />
        {ring.fraction > 0 && (
          <circle
            cx={42}
            cy={42}
            r={kRadius}
            fill="none"
            stroke={ring.color}
            strokeWidth={5}
            strokeLinecap="round"
            strokeDasharray={`${ring.fraction * kCircumference} ${kCircumference}`}
            transform="rotate(-90 42 42)"
            data-fraction={ring.fraction.toFixed(3)}
          />
        )}
      </svg>
      <div className="quota-middle">
        <strong>{ring.current}</strong>
        <span className="muted small">{ring.maxText}</span>
      </div>
      <span className="small">{ring.label}</span>
    </div>
  );
}

export function ResourceQuotas({ rings, planName }: { rings: readonly QuotaRing[]; planName: string }) {
  return (
    <section className="console-panel" aria-label="Resource Quotas">
      <div className="panel-head">
        <h3>Resource Quotas</h3>
        <span className="badge">{planName} plan</span>
      </div>
      <div className="quota-rings">
        {rings.map((r) => (
          <QuotaRingView key={r.label} ring={r} />
        ))}
      </div>
    </section>
  );
}
