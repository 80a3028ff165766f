// Prompts, responses and errors per day, as filled curves.
import { Line } from "react-chartjs-2";
import { fillOf, kAxisColor, kGridColor } from "./charts.ts";
import { axisDay, kChartColors, tooltipDay, type DayStats } from "./consoleRules.ts";

const kSeries = [
  { key: "prompts", label: "Prompts", color: kChartColors.blue },
  { key: "responses", label: "Responses", color: kChartColors.green },
  { key: "errors", label: "Errors", color: kChartColors.red },
] as const;

export function ActivityTrends({ days }: { days: readonly DayStats[] }) {
  return (
    <section className="console-panel" aria-label="Activity Trends">
      <h3>Activity Trends</h3>
      {days.length === 0 ? (
        <p className="muted">No activity data for this period</p>
      ) : (
        <div className="chart-box" style={{ height: 240 }}>
          <Line
            data={{
              labels: days.map((d) => axisDay(d.date)),
              datasets: kSeries.map((s) => ({
                label: s.label,
                data: days.map((d) => d[s.key]),
                borderColor: s.color,
                backgroundColor: fillOf(s.color),
                fill: true,
                tension: 0.35,
                pointRadius: 0,
                borderWidth: 2,
              })),
            }}
            options={{
              responsive: true,
              maintainAspectRatio: false,
              animation: false,
              interaction: { mode: "index", intersect: false },
              plugins: { tooltip: { callbacks: { title: (items) => tooltipDay(days[items[0]?.dataIndex ?? 0]?.date ?? "") } } },
              scales: {
                x: { grid: { color: kGridColor }, border: { dash: [3, 3] }, ticks: { color: kAxisColor, maxRotation: 0, autoSkip: true } },
                y: { beginAtZero: true, grid: { color: kGridColor }, border: { dash: [3, 3] }, ticks: { color: kAxisColor, precision: 0 } },
              },
            }}
          />
        </div>
      )}
    </section>
  );
}
