// Prompts, responses and errors per day, as filled curves.
import { memo, useMemo } from "react";
import { Line } from "react-chartjs-2";
import type { ChartData, ChartOptions } from "chart.js";
import { fillOf, kAxisColor, kGridColor } from "./charts.ts";
import { axisDay, kChartColors, tooltipDay, type DayStats } from "./consoleRules.ts";

const kSeries = [
  { key: "prompts", label: "Prompts", color: kChartColors.blue },
  { key: "responses", label: "Responses", color: kChartColors.green },
  { key: "errors", label: "Errors", color: kChartColors.red },
] as const;

// Chart.js redraws whenever it is handed new objects: build them once per series.
function chartOf(days: readonly DayStats[]): { data: ChartData<"line">; options: ChartOptions<"line"> } {
  return {
    data: {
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
    },
    options: {
      responsive: true,
      maintainAspectRatio: false,
      animation: false,
      interaction: { mode: "index", intersect: false },
      plugins: { tooltip: { callbacks: { title: (items) => tooltipDay(days[items[0]?.dataIndex ?? 0]?.date ?? "") } } },
      scales: {
        x: { grid: { color: kGridColor }, border: { dash: [3, 3] }, ticks: { color: kAxisColor, maxRotation: 0, autoSkip: true } },
        y: { beginAtZero: true, grid: { color: kGridColor }, border: { dash: [3, 3] }, ticks: { color: kAxisColor, precision: 0 } },
      },
    },
  };
}

export const ActivityTrends = memo(function ActivityTrends({ days }: { days: readonly DayStats[] }) {
  const chart = useMemo(() => chartOf(days), [days]);
  return (
    <section className="console-panel" aria-label="Activity Trends">
      <h3>Activity Trends</h3>
      {days.length === 0 ? (
        <p className="muted">No activity data for this period</p>
      ) : (
        <div className="chart-box" style={{ height: 240 }}>
          <Line data={chart.data} options={chart.options} />
        </div>
      )}
    </section>
  );
});
