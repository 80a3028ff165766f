// Chart.js with only the pieces the console draws: filled curves and a ring.
import { ArcElement, CategoryScale, Chart, DoughnutController, Filler, LinearScale, LineController, LineElement, PointElement, Tooltip } from "chart.js";

Chart.register(LineController, LineElement, PointElement, LinearScale, CategoryScale, Filler, Tooltip, DoughnutController, ArcElement);

export const kAxisColor = "#94a3b8";
export const kGridColor = "rgba(148, 163, 184, 0.2)";

// A colour with some transparency, for the area under a curve.
export const fillOf = (hex: string, alpha = 0.18): string => {
  const n = Number.parseInt(hex.slice(1), 16);
  return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${alpha})`;
};
