import { describe, expect, it, vi } from "vitest";
import { waitFor } from "@testing-library/react";
import { fakeService } from "../test/fakeService.ts";
import {
  attachmentDownloadUrl,
  checkAttachmentSize,
  createAttachmentRecord,
  fetchAttachmentBlob,
  fetchAttachmentText,
  formatFileSize,
  isImageMime,
  isTextFilename,
  isTextMime,
  linkAttachment,
  uploadAttachmentFile,
} from "./attachmentApi.ts";
import { fakeStorage } from "./attachmentTestFakes.ts";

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

describe("checkAttachmentSize", () => {
  it.each([
    { size: 0, refused: null },
    { size: 52_428_800, refused: null },
    { size: 52_428_801, refused: "File too large: 50.0MB (max 50MB)" },
    { size: 80 * 1024 * 1024 + 60_000, refused: "File too large: 80.1MB (max 50MB)" },
  ])("$size bytes: $refused", ({ size, refused }) => {
    expect(checkAttachmentSize({ size })).toBe(refused);
  });
});

describe("uploadAttachmentFile", () => {
  const route = "POST /api/projects/p1/attachments/upload";
  const file = (type = "text/plain") => new File(["hello"], "notes.txt", { type });

  it("asks for an address with the token in the body, then PUTs the bytes there with progress", async () => {
    const svc = fakeService();
    svc.reply(route, { status: 200, body: { data: { uploadUrl: "https://storage.test/put/1", key: "p1/k/notes.txt" } } });
    const storage = fakeStorage(() => 200);
    const progress = vi.fn();
    const picked = file();
    expect(await uploadAttachmentFile(base, "tok", "p1", picked, progress)).toEqual({ blobUrl: "p1/k/notes.txt", contentType: "text/plain", fileSize: 5 });
    expect(svc.requests[0]).toMatchObject({ method: "POST", body: { token: "tok", filename: "notes.txt", contentType: "text/plain", fileSize: 5 } });
    expect(svc.requests[0]?.headers).toEqual({ "Content-Type": "application/json" });
    expect(storage.puts).toHaveLength(1);
    expect(storage.puts[0]).toMatchObject({ url: "https://storage.test/put/1", contentType: "text/plain" });
    expect(storage.puts[0]!.body).toBe(picked);
    expect(progress).toHaveBeenCalledWith(100);
  });

  it("reads the address from the top level too, and sends a file without type as application/octet-stream", async () => {
    fakeService().reply(route, { status: 200, body: { uploadUrl: "https://storage.test/put/2", key: "p1/k/blob" } });
    const storage = fakeStorage(() => 204);
    const up = await uploadAttachmentFile(base, "tok", "p1", file(""));
    expect(up.contentType).toBe("application/octet-stream");
    expect(storage.puts[0]?.contentType).toBe("application/octet-stream");
  });

  it("reports progress as a percentage of the known total", async () => {
    fakeService().reply(route, { status: 200, body: { data: { uploadUrl: "https://storage.test/put/3", key: "k" } } });
    const storage = fakeStorage();
    const progress = vi.fn();
    const done = uploadAttachmentFile(base, "tok", "p1", file(), progress);
    await waitFor(() => expect(storage.open).toHaveLength(1));
    storage.open[0]!.progress(1, 4);
    storage.open[0]!.finish(200);
    await done;
    expect(progress.mock.calls).toEqual([[25]]);
  });

  it.each([
    { name: "an address refused", address: { status: 403, body: { error: "no" } }, storage: 200 as const, error: "Failed to create upload URL (403)" },
    { name: "an answer without key", address: { status: 200, body: { data: { uploadUrl: "https://storage.test/put/4" } } }, storage: 200 as const, error: "Upload URL response missing uploadUrl/key" },
    { name: "an answer that is not JSON", address: { status: 200, text: "<html>" }, storage: 200 as const, error: "Upload URL response missing uploadUrl/key" },
    { name: "storage refusing the bytes", address: { status: 200, body: { uploadUrl: "https://storage.test/put/5", key: "k" } }, storage: 413 as const, error: "Upload failed (413)" },
    { name: "a transport error", address: { status: 200, body: { uploadUrl: "https://storage.test/put/6", key: "k" } }, storage: "network-error" as const, error: "Upload failed (network error)" },
  ])("fails on $name", async ({ address, storage, error }) => {
    fakeService().reply(route, address);
    fakeStorage(() => storage);
    await expect(uploadAttachmentFile(base, "tok", "p1", file())).rejects.toThrow(error);
  });
});

describe("registering, linking and downloading", () => {
  const info = { id: "a1", filename: "notes.txt", mimeType: "text/plain", fileSize: 5, blobUrl: "p1/k/notes.txt" };

  it("createAttachmentRecord answers the service's record, or null when the answer is not a success", async () => {
    const svc = fakeService();
    svc.reply("POST /api/projects/p1/attachments", { status: 201, body: { data: info } });
    expect(await createAttachmentRecord(base, "tok", "p1", "notes.txt", "text/plain", 5, "p1/k/notes.txt")).toEqual(info);
    expect(svc.requests[0]).toMatchObject({ headers: { Authorization: "Bearer tok" }, body: { filename: "notes.txt", mimeType: "text/plain", fileSize: 5, blobUrl: "p1/k/notes.txt" } });
    svc.reply("POST /api/projects/p1/attachments", { status: 400, body: { error: { code: "VALIDATION_ERROR", message: "bad" } } });
    expect(await createAttachmentRecord(base, "tok", "p1", "notes.txt", "text/plain", 5, "x")).toBeNull();
    svc.reply("POST /api/projects/p1/attachments", { status: 200, body: { data: { id: "a1" } } });
    expect(await createAttachmentRecord(base, "tok", "p1", "notes.txt", "text/plain", 5, "x")).toBeNull();
  });

  it("linkAttachment sends one PATCH per attachment and only logs a failure", async () => {
    const svc = fakeService();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    svc.reply("PATCH /api/projects/p1/attachments/a1", { status: 200, body: { data: info } });
    svc.reply("PATCH /api/projects/p1/attachments/a2", { status: 404, body: { error: { code: "NOT_FOUND", message: "Attachment not found" } } });
    svc.reply("PATCH /api/projects/p1/attachments/a3", "no-reply");
    expect(linkAttachment(base, "tok", "p1", ["a1", "a2", "a3"], "m9")).toBeUndefined();
    await waitFor(() => expect(error).toHaveBeenCalledTimes(2));
    expect(svc.requests.map((r) => [r.method, r.path, r.body, r.headers.Authorization])).toEqual([
      ["PATCH", "/api/projects/p1/attachments/a1", { messageId: "m9" }, "Bearer tok"],
      ["PATCH", "/api/projects/p1/attachments/a2", { messageId: "m9" }, "Bearer tok"],
      ["PATCH", "/api/projects/p1/attachments/a3", { messageId: "m9" }, "Bearer tok"],
    ]);
    expect(error.mock.calls.every((c) => c[0] === "[attachmentApi] linkAttachment failed:")).toBe(true);
  });

  it("fetchAttachmentBlob answers the bytes, or null on any failure", async () => {
    const svc = fakeService();
    svc.reply("GET /api/attachments/a1/download", { status: 200, text: "bytes" });
    expect(await (await fetchAttachmentBlob(base, "tok", "a1"))?.text()).toBe("bytes");
    expect(svc.requests[0]?.headers).toEqual({ Authorization: "Bearer tok" });
    svc.reply("GET /api/attachments/a1/download", { status: 404, body: { error: "gone" } });
    expect(await fetchAttachmentBlob(base, "tok", "a1")).toBeNull();
    svc.reply("GET /api/attachments/a1/download", "no-reply");
    expect(await fetchAttachmentBlob(base, "tok", "a1")).toBeNull();
  });
});
