// The four usage cards: a figure, a trend mark and a sparkline of its days.
import { dailyErrorRates, trendMark, trendOf, type Stats } from "./consoleRules.ts";
import { Sparkline } from "./Sparkline.tsx";

interface Card {
  label: string;
  value: string;
  sub?: string;
  series: number[];
  // The error rate rising is bad news.
  upIsBad?: boolean;
}

const fmt = (n: number) => n.toLocaleString();

export function usageCards(s: Stats): Card[] {
  const responses = s.byDay.map((d) => d.responses);
  return [
    { label: "Total Prompts", value: fmt(s.totalPrompts), series: s.byDay.map((d) => d.prompts) },
    { label: "Total Responses", value: fmt(s.totalResponses), series: responses },
    { label: "Error Rate", value: `${s.errorRate}%`, sub: `${fmt(s.totalErrors)} total errors`, series: dailyErrorRates(s.byDay), upIsBad: true },
    { label: "Avg Response", value: `${(s.avgDurationMs / 1000).toFixed(1)}s`, sub: `${fmt(s.totalTokens)} tokens`, series: responses },
  ];
}

export function UsageCards({ stats }: { stats: Stats }) {
  return (
    <div className="usage-cards">
      {usageCards(stats).map((c) => {
        const trend = trendOf(c.series);
        const mark = trendMark(trend);
        const good = (trend.direction === "up") !== (c.upIsBad === true);
        return (
          <div key={c.label} className="usage-card" aria-label={c.label}>
            <div className="usage-card-head">
              <span className="muted">{c.label}</span>
              {mark && <span className={good ? "trend good" : "trend bad"}>{mark}</span>}
            </div>
            <strong className="usage-value">{c.value}</strong>
            {c.sub && <span className="muted small">{c.sub}</span>}
            {c.series.length >= 2 && <Sparkline values={c.series} color={c.upIsBad ? "#ef4444" : "#3b82f6"} />}
          </div>
        );
      })}
    </div>
  );
}

export function UsagePlaceholders() {
  return (
    <div className="usage-cards" aria-busy="true">
      {[0, 1, 2, 3].map((i) => (
        <div key={i} className="usage-card placeholder" />
      ))}
    </div>
  );
}
