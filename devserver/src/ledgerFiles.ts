// The client ledger's downloads: a CSV sheet and a PDF report of one client's month.
import PDFDocument from "pdfkit";
import type { ClientDetail } from "./clientLedger.ts";

export const dollars = (cents: number): string => `$${(cents / 100).toFixed(2)}`;

// A file name of letters, digits and hyphens, safe inside a header's quotes.
export function reportFileName(projectName: string, month: string, format: "csv" | "pdf"): string {
  const slug = projectName.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "").slice(0, 60) || "client";
  return `${slug}-${month}.${format}`;
}

// Quotes a cell when needed, and defuses text a spreadsheet would run as a formula.
export function csvCell(value: string | number): string {
  let s = String(value);
  if (typeof value === "string" && /^[=+\-@\t\r]/.test(s)) s = `'${s}`;
  return /[",\n\r]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
}

export function ledgerCsv(projectName: string, month: string, d: ClientDetail): string {
  const rows: (string | number)[][] = [
    ["Client", projectName],
    ["Month", month],
    [],
    ["Agent", "Provider", "Input tokens", "Output tokens", "Calls", "Spend (USD)"],
    ...d.agents.map((a) => [a.agentName, a.provider, a.inputTokens, a.outputTokens, a.callCount, (a.costCents / 100).toFixed(2)]),
    [],
    ["Date", "Calls", "Spend (USD)"],
    ...d.daily.map((x) => [x.date, x.callCount, (x.costCents / 100).toFixed(2)]),
    [],
    ["Total", dollars(d.totalCostCents)],
  ];
  return rows.map((r) => r.map(csvCell).join(",")).join("\r\n") + "\r\n";
}

export function ledgerPdf(projectName: string, month: string, d: ClientDetail): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const doc = new PDFDocument({ size: "A4", margin: 50, compress: false, info: { Title: `${projectName} — ${month}`, Producer: "Tovanix devserver" } });
    const chunks: Buffer[] = [];
    doc.on("data", (c: Buffer) => chunks.push(c));
    doc.on("end", () => resolve(Buffer.concat(chunks)));
    doc.on("error", reject);
    doc.fontSize(20).text(projectName);
    doc.fontSize(12).fillColor("#555").text(`Client report · ${month}`).moveDown();
    doc.fillColor("#000").fontSize(14).text(`Total: ${dollars(d.totalCostCents)}`);
    doc.fontSize(10).text(`Input tokens: ${d.totalInputTokens}   Output tokens: ${d.totalOutputTokens}   Tasks: ${d.taskCount}`).moveDown();
    doc.fontSize(12).text("Per-agent breakdown").fontSize(10);
    if (d.agents.length === 0) doc.text("No usage recorded for this month.");
    for (const a of d.agents) {
      doc.text(`${a.agentName} (${a.provider || "—"}): ${a.inputTokens} in / ${a.outputTokens} out, ${a.callCount} calls, ${dollars(a.costCents)}`);
    }
    if (d.daily.length > 0) {
      doc.moveDown().fontSize(12).text("Daily spend").fontSize(10);
      for (const x of d.daily) doc.text(`${x.date}: ${dollars(x.costCents)} (${x.callCount} calls)`);
    }
    doc.end();
  });
}
