// The file name of a data export: tovanix-export-{username}-{YYYY-MM-DD}.json.
export function exportFileName(username: string | null, now: Date): string {
  const name = username ? username.replace(/[^A-Za-z0-9_-]/g, "_") : "account";
  return `tovanix-export-${name}-${now.toISOString().slice(0, 10)}.json`;
}
