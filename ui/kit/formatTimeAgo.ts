// The distance from now in words: "3 minutes ago", "in about 2 hours".

const plural = (n: number, one: string, many: string): string => (n === 1 ? one : many);

function distanceInWords(from: Date, to: Date): string {
  const minutes = Math.round(Math.abs(to.getTime() - from.getTime()) / 60_000);
  if (minutes < 1) return "less than a minute";
  if (minutes < 45) return plural(minutes, "1 minute", `${minutes} minutes`);
  if (minutes < 90) return "about 1 hour";
  if (minutes < 1440) {
    const h = Math.round(minutes / 60);
    return plural(h, "about 1 hour", `about ${h} hours`);
  }
  if (minutes < 2520) return "1 day";
  if (minutes < 43_200) {
    const d = Math.round(minutes / 1440);
    return plural(d, "1 day", `${d} days`);
  }
  if (minutes < 86_400) {
    const n = Math.round(minutes / 43_200);
    return plural(n, "about 1 month", `about ${n} months`);
  }
  const [early, late] = from < to ? [from, to] : [to, from];
  let months = (late.getFullYear() - early.getFullYear()) * 12 + (late.getMonth() - early.getMonth());
  if (late.getDate() < early.getDate()) months -= 1;
  if (months < 12) return plural(months, "1 month", `${months} months`);
  const y = Math.floor(months / 12);
  const r = months % 12;
  if (r < 3) return plural(y, "about 1 year", `about ${y} years`);
  if (r < 9) return plural(y, "over 1 year", `over ${y} years`);
  return `almost ${y + 1} years`;
}

export function formatTimeAgo(when: string | Date, now: Date = new Date()): string {
  const date = typeof when === "string" ? new Date(when) : when;
  const words = distanceInWords(date, now);
  return date.getTime() <= now.getTime() ? `${words} ago` : `in ${words}`;
}
