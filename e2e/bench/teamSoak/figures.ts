// Arithmetic of the soak's figures.

export function percentile(xs: readonly number[], p: number): number | undefined {
  if (xs.length === 0) return undefined;
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

// "p50 a, p95 b, p99 c ms (n)"
export function spread(xs: readonly number[]): string {
  const at = (p: number): string => {
    const v = percentile(xs, p);
    return v === undefined ? "?" : `${Math.round(v)}`;
  };
  return `p50 ${at(50)}, p95 ${at(95)}, p99 ${at(99)} ms (${xs.length})`;
}

// Least-squares slope of y over x, pooled over groups: each group (a life of
// a program between restarts) keeps its own level, and they share one slope.
export function pooledSlope(groups: readonly { x: number; y: number }[][]): number {
  let num = 0;
  let den = 0;
  for (const points of groups) {
    const n = points.length;
    if (n < 2) continue;
    const mx = points.reduce((a, p) => a + p.x, 0) / n;
    const my = points.reduce((a, p) => a + p.y, 0) / n;
    num += points.reduce((a, p) => a + (p.x - mx) * (p.y - my), 0);
    den += points.reduce((a, p) => a + (p.x - mx) ** 2, 0);
  }
  return den === 0 ? 0 : num / den;
}

export const signed = (x: number, digits = 1): string => `${x >= 0 ? "+" : ""}${x.toFixed(digits)}`;
export const share = (x: number): string => `${(x * 100).toFixed(1)} %`;
