// A 40-pixel filled curve of a daily series, drawn as SVG: four of these
// paint with the cards, without a chart instance each.
export function sparkPath(values: readonly number[], width: number, height: number): { line: string; area: string } {
  const max = Math.max(...values, 1);
  const step = values.length > 1 ? width / (values.length - 1) : 0;
  const pts = values.map((v, i) => [i * step, height - 2 - (v / max) * (height - 4)] as const);
  const line = pts.map(([x, y], i) => `${i === 0 ? "M" : "L"}${x.toFixed(1)},${y.toFixed(1)}`).join(" ");
  return { line, area: `${line} L${width},${height} L0,${height} Z` };
}

export function Sparkline({ values, color }: { values: readonly number[]; color: string }) {
  const { line, area } = sparkPath(values, 100, 40);
  return (
    <svg className="sparkline" viewBox="0 0 100 40" preserveAspectRatio="none" height={40} aria-hidden="true">
      <path d={area} fill={color} fillOpacity={0.18} stroke="none" />
      <path d={line} fill="none" stroke={color} strokeWidth={1.5} vectorEffect="non-scaling-stroke" />
    </svg>
  );
}
