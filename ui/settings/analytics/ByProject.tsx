// Where the events happened: a ring of each project's share and a legend.
import { memo, useMemo } from "react";
import { Doughnut } from "react-chartjs-2";
import "./charts.ts";
import { kChartColors, kProjectColors, type ProjectStats } from "./consoleRules.ts";

const colorOf = (i: number) => kProjectColors[i % kProjectColors.length]!;
const kRingOptions = { responsive: true, maintainAspectRatio: false, animation: false, cutout: "70%" } as const;

export const ByProject = memo(function ByProject({ projects }: { projects: readonly ProjectStats[] }) {
  const events = useMemo(() => projects.map((p) => p.prompts + p.responses + p.errors), [projects]);
  const total = events.reduce((a, b) => a + b, 0);
  const data = useMemo(
    () => ({ labels: projects.map((p) => p.projectName ?? "Unknown"), datasets: [{ data: events, backgroundColor: projects.map((_, i) => colorOf(i)), borderWidth: 0 }] }),
    [projects, events],
  );
  return (
    <section className="console-panel" aria-label="By Project">
      <h3>By Project</h3>
      {projects.length === 0 ? (
        <p className="muted">No project data for this period</p>
      ) : (
        <>
          <div className="ring-chart">
            <Doughnut data={data} options={kRingOptions} />
            <div className="ring-middle">
              <strong>{total.toLocaleString()}</strong>
              <span className="muted small">events</span>
            </div>
          </div>
          <ul className="project-legend">
            {projects.map((p, i) => (
              <li key={p.projectId || i}>
                <span className="legend-dot" style={{ background: colorOf(i) }} />
                <span className="legend-name">{p.projectName ?? "Unknown"}</span>
                <span className="muted">
                  {p.prompts} / {p.responses} / <span style={{ color: kChartColors.red }}>{p.errors}</span>
                </span>
              </li>
            ))}
          </ul>
          <p className="muted small legend-key">prompts / responses / errors</p>
        </>
      )}
    </section>
  );
});
