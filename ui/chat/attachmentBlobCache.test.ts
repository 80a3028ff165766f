import { beforeEach, describe, expect, it, vi } from "vitest";
import { cachedAttachmentBlob, clearAttachmentBlobCache } from "./attachmentBlobCache.ts";

// The cache only reads a blob's size: claim one instead of allocating tens of
// MiB per test, which made these tests crawl past the timeout on a busy machine.
function mib(n: number): Blob {
  const blob = new Blob();
  Object.defineProperty(blob, "size", { value: n * 1024 * 1024 });
  return blob;
}

beforeEach(() => clearAttachmentBlobCache());

describe("cachedAttachmentBlob", () => {
  it("downloads each id once while it fits, and the least recently used first leaves", async () => {
    const download = vi.fn(async () => mib(30));
    await cachedAttachmentBlob("a", download);
    await cachedAttachmentBlob("b", download);
    await cachedAttachmentBlob("a", download); // a is now the most recent
    expect(download).toHaveBeenCalledTimes(2);
    await cachedAttachmentBlob("c", download); // 90 MiB: b leaves
    await cachedAttachmentBlob("a", download);
    expect(download).toHaveBeenCalledTimes(3);
    await cachedAttachmentBlob("b", download);
    expect(download).toHaveBeenCalledTimes(4);
  });

  it("keeps one picture larger than the whole budget until the next arrives", async () => {
    const download = vi.fn(async () => mib(70));
    await cachedAttachmentBlob("big", download);
    await cachedAttachmentBlob("big", download);
    expect(download).toHaveBeenCalledTimes(1);
  });

  it("shares one download between bubbles asking at once, and forgets a failure", async () => {
    const download = vi.fn(async () => null);
    const [x, y] = await Promise.all([cachedAttachmentBlob("f", download), cachedAttachmentBlob("f", download)]);
    expect([x, y]).toEqual([null, null]);
    expect(download).toHaveBeenCalledTimes(1);
    await cachedAttachmentBlob("f", download);
    expect(download).toHaveBeenCalledTimes(2);
  });
});
