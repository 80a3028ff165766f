// Times in the threads view: how long ago (the list) and day separators (the
// thread). Kept here until the network screens' shared helper is available.

const plural = (n: number, one: string, many: string): string => (n === 1 ? one : many);

function distance(minutes: number, from: Date, to: Date): string {
  if (minutes < 1) return "less than a minute";
  if (minutes < 45) return plural(minutes, "1 minute", `${minutes} minutes`);
  if (minutes < 90) return "about 1 hour";
  if (minutes < 1440) return plural(Math.round(minutes / 60), "about 1 hour", `about ${Math.round(minutes / 60)} hours`);
  if (minutes < 2520) return "1 day";
  if (minutes < 43_200) return plural(Math.round(minutes / 1440), "1 day", `${Math.round(minutes / 1440)} days`);
  if (minutes < 86_400) return plural(Math.round(minutes / 43_200), "about 1 month", `about ${Math.round(minutes / 43_200)} months`);
  const [early, late] = from < to ? [from, to] : [to, from];
  let months = (late.getFullYear() - early.getFullYear()) * 12 + late.getMonth() - early.getMonth();
  if (late.getDate() < early.getDate()) months -= 1;
  if (months < 12) return plural(months, "1 month", `${months} months`);
  const years = Math.floor(months / 12);
  const rest = months % 12;
  if (rest < 3) return plural(years, "about 1 year", `about ${years} years`);
  if (rest < 9) return plural(years, "over 1 year", `over ${years} years`);
  return plural(years + 1, "almost 1 year", `almost ${years + 1} years`);
}

export function formatTimeAgo(iso: string, now: Date = new Date()): string {
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return "";
  const words = distance(Math.round(Math.abs(now.getTime() - at.getTime()) / 60_000), at, now);
  return at <= now ? `${words} ago` : `in ${words}`;
}

const dayKey = (d: Date): string => `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
export const sameLocalDay = (a: string, b: string): boolean => dayKey(new Date(a)) === dayKey(new Date(b));

export function dayLabel(iso: string, now: Date = new Date()): string {
  const d = new Date(iso);
  if (dayKey(d) === dayKey(now)) return "Today";
  const yesterday = new Date(now);
  yesterday.setDate(now.getDate() - 1);
  if (dayKey(d) === dayKey(yesterday)) return "Yesterday";
  const opts: Intl.DateTimeFormatOptions = { month: "short", day: "numeric", ...(d.getFullYear() === now.getFullYear() ? {} : { year: "numeric" }) };
  return d.toLocaleDateString(undefined, opts);
}
