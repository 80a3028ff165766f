import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { settingsStore } from "../../platform/settingsStore.ts";
import { setSessionTokenSource } from "../../api/request.ts";
import { changeVsLastMonth, currentMonth, keysToSave, money, providersText, reportFileName } from "./ledgerRules.ts";
import { ClientLedgerNotEnabledError, fetchClientReport, updateClientApiKeys } from "./ledgerApi.ts";

describe("ledger rules", () => {
  it.each([
    [0, "$0.00"],
    [5, "$0.05"],
    [15000, "$150.00"],
    [123456, "$1234.56"],
  ])("%i cents reads %s", (cents, text) => expect(money(cents)).toBe(text));

  it.each([
    [15000, 10000, { text: "+50% vs last mo", rising: true }],
    [5000, 10000, { text: "-50% vs last mo", rising: false }],
    [10000, 10000, { text: "+0% vs last mo", rising: false }],
    [15000, 0, null],
    [333, 1000, { text: "-67% vs last mo", rising: false }],
  ])("%i against %i", (now, last, change) => expect(changeVsLastMonth(now, last)).toEqual(change));

  it.each([
    ['attachment; filename="acme-2026-03.csv"', "csv", "acme-2026-03.csv"],
    ['attachment; FILENAME="Acme Report.pdf"', "pdf", "Acme Report.pdf"],
    ["attachment", "pdf", "report-2026-03.pdf"],
    [null, "csv", "report-2026-03.csv"],
  ] as const)("%s saves as %s", (header, format, name) => expect(reportFileName(header, "2026-03", format)).toBe(name));

  it("other rules", () => {
    expect(currentMonth(new Date("2026-03-31T23:30:00Z"))).toBe("2026-03");
    expect(providersText(["claude", "codex"])).toBe("claude / codex");
    expect(providersText([])).toBe("—");
    expect(keysToSave({ anthropic: "  ", custom: " k1 " })).toEqual({ custom: "k1" });
    expect(keysToSave({ openai: "" })).toBeNull();
  });
});

describe("ledger requests", () => {
  const fetchMock = vi.fn<typeof fetch>();
  beforeEach(() => {
    vi.stubGlobal("fetch", fetchMock);
    settingsStore.setState((s) => ({ settings: { ...s.settings, apiBaseUrl: "http://127.0.0.1:9" } }));
    setSessionTokenSource(() => "tok");
  });
  afterEach(() => {
    fetchMock.mockReset();
    vi.unstubAllGlobals();
  });
  const reply = (status: number, body: unknown) => new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });

  it.each([
    [402, { error: { code: "PLAN_REQUIRED", message: "Pay up" } }, ClientLedgerNotEnabledError, "Client Ledger requires an Agency plan"],
    [403, { error: { code: "PLAN_REQUIRED", message: "Agency only" } }, ClientLedgerNotEnabledError, "Agency only"],
    [403, { error: { code: "FORBIDDEN", message: "Only project admins can do this" } }, Error, "Only project admins can do this"],
    [500, {}, Error, "Failed to update project credentials: 500"],
  ])("updateClientApiKeys: %i %j", async (status, body, type, message) => {
    fetchMock.mockResolvedValueOnce(reply(status, body));
    const failure = await updateClientApiKeys("p1", { custom: "k" }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(type);
    expect((failure as Error).message).toBe(message);
    if (type === Error) expect(failure).not.toBeInstanceOf(ClientLedgerNotEnabledError);
  });

  it("sends keys and clears with null, answering the providers changed", async () => {
    fetchMock.mockResolvedValueOnce(reply(200, { data: { updated: ["anthropic", "custom"] } }));
    expect(await updateClientApiKeys("p 1", { anthropic: "sk-ant-x", custom: null })).toEqual(["anthropic", "custom"]);
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toBe("http://127.0.0.1:9/api/projects/p%201/credentials");
    expect(init?.method).toBe("PATCH");
    expect(JSON.parse(init?.body as string)).toEqual({ anthropic: "sk-ant-x", custom: null });
  });

  it("names an export from Content-Disposition, percent-encodes the month, and reads failures", async () => {
    fetchMock.mockResolvedValueOnce(new Response("%PDF-1.3", { status: 200, headers: { "Content-Disposition": 'attachment; filename="acme-2026-03.pdf"' } }));
    const file = await fetchClientReport("o1", "p1", "2026-03", "pdf");
    expect(file.fileName).toBe("acme-2026-03.pdf");
    expect(String(fetchMock.mock.calls[0]![0])).toBe("http://127.0.0.1:9/api/orgs/o1/reports/client/p1?month=2026-03&format=pdf");
    fetchMock.mockResolvedValueOnce(reply(404, {}));
    await expect(fetchClientReport("o1", "p1", "2026-03", "csv")).rejects.toThrow("Failed to download report: 404");
  });
});
