import { describe, expect, it } from "vitest";
import { fakeService } from "../test/fakeService.ts";
import { attachmentDownloadUrl, fetchAttachmentText, formatFileSize, isImageMime, isTextFilename, isTextMime } from "./attachmentApi.ts";

const base = "http://127.0.0.1:9";

describe("attachment kinds", () => {
  it.each([
    { mime: "image/png", image: true, text: false },
    { mime: "image/jpeg", image: true, text: false },
    { mime: "image/svg+xml", image: false, text: false },
    { mime: "text/plain", image: false, text: true },
    { mime: "text/csv", image: false, text: true },
    { mime: "application/json", image: false, text: true },
    { mime: "application/x-yaml", image: false, text: true },
    { mime: "application/toml", image: false, text: true },
    { mime: "application/json; charset=utf-8", image: false, text: false },
    { mime: "Text/Plain", image: false, text: false },
    { mime: "application/pdf", image: false, text: false },
    { mime: "application/octet-stream", image: false, text: false },
  ])("$mime: image $image, text $text", ({ mime, image, text }) => {
    expect(isImageMime(mime)).toBe(image);
    expect(isTextMime(mime)).toBe(text);
  });

  it.each([
    { name: "main.RS", yes: true },
    { name: "archive.tar.patch", yes: true },
    { name: ".env", yes: true },
    { name: "env", yes: true },
    { name: "notes.Md", yes: true },
    { name: "Makefile", yes: false },
    { name: "photo.png", yes: false },
    { name: "data.bin", yes: false },
    { name: "script.ts.bak", yes: false },
    { name: "trailing.", yes: false },
  ])("file name $name is text: $yes", ({ name, yes }) => {
    expect(isTextFilename(name)).toBe(yes);
  });

  it.each([
    { bytes: 0, shown: "0 B" },
    { bytes: 1023, shown: "1023 B" },
    { bytes: 1024, shown: "1.0 KB" },
    { bytes: 1536, shown: "1.5 KB" },
    { bytes: 1048575, shown: "1024.0 KB" },
    { bytes: 1048576, shown: "1.0 MB" },
    { bytes: 52428800, shown: "50.0 MB" },
  ])("$bytes bytes are shown as $shown", ({ bytes, shown }) => {
    expect(formatFileSize(bytes)).toBe(shown);
  });

  it("builds the download address with the id percent-encoded", () => {
    expect(attachmentDownloadUrl(base, "a/b c")).toBe(`${base}/api/attachments/a%2Fb%20c/download`);
  });
});

describe("fetchAttachmentText", () => {
  const route = "GET /api/attachments/a1/download";

  it("reads a text attachment with the given bearer token", async () => {
    const svc = fakeService();
    svc.reply(route, { status: 200, text: "hello\nworld" });
    expect(await fetchAttachmentText(base, "tok", "a1", "text/plain", "notes.txt")).toBe("hello\nworld");
    expect(svc.requests[0]).toMatchObject({ method: "GET", url: `${base}/api/attachments/a1/download`, headers: { Authorization: "Bearer tok" } });
  });

  it("asks for a file of unknown type by its text file name", async () => {
    fakeService().reply(route, { status: 200, text: "fn main() {}" });
    expect(await fetchAttachmentText(base, "tok", "a1", "application/octet-stream", "main.rs")).toBe("fn main() {}");
  });

  it("cuts a long text at the limit, 102,400 characters by default", async () => {
    const text = "x".repeat(200_000);
    fakeService().reply(route, { status: 200, text });
    expect(await fetchAttachmentText(base, "tok", "a1", "text/plain", "big.txt")).toBe("x".repeat(102_400) + "\n... (truncated)");
    expect(await fetchAttachmentText(base, "tok", "a1", "text/plain", "big.txt", 5)).toBe("xxxxx\n... (truncated)");
    fakeService().reply(route, { status: 200, text: "xxxxx" });
    expect(await fetchAttachmentText(base, "tok", "a1", "text/plain", "big.txt", 5)).toBe("xxxxx");
  });

  it("answers null without a request for a binary file", async () => {
    const svc = fakeService();
    expect(await fetchAttachmentText(base, "tok", "a1", "application/octet-stream", "blob.bin")).toBeNull();
    expect(svc.requests).toEqual([]);
  });

  it.each([
    { name: "a refused download", reply: { status: 403, body: { error: "forbidden" } } },
    { name: "a missing attachment", reply: { status: 404, body: { error: "not found" } } },
    { name: "no reply", reply: "no-reply" as const },
  ])("answers null for $name", async ({ reply }) => {
    fakeService().reply(route, reply);
    expect(await fetchAttachmentText(base, "tok", "a1", "text/plain", "notes.txt")).toBeNull();
  });
});
