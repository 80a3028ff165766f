import { beforeEach, describe, expect, it, vi } from "vitest";
import { attachmentBlobCacheUse, cachedAttachmentBlob, clearAttachmentBlobCache, kBudgetBytes, kMaxEntries } from "./attachmentBlobCache.ts";

// The cache only reads a blob's size: claim one instead of allocating tens of
// MiB per test, which made these tests crawl past the timeout on a busy machine.
function sized(bytes: number): Blob {
  const blob = new Blob();
  Object.defineProperty(blob, "size", { value: Math.round(bytes) });
  return blob;
}
// A picture of this share of the cache's budget.
const share = (fraction: number): Blob => sized(kBudgetBytes * fraction);

beforeEach(() => clearAttachmentBlobCache());

describe("cachedAttachmentBlob", () => {
  it("downloads each id once while it fits, and the least recently used first leaves", async () => {
    const download = vi.fn(async () => share(0.45));
    await cachedAttachmentBlob("a", download);
    await cachedAttachmentBlob("b", download);
    await cachedAttachmentBlob("a", download); // a is now the most recent
    expect(download).toHaveBeenCalledTimes(2);
    await cachedAttachmentBlob("c", download); // 135 % of the budget: b leaves
    await cachedAttachmentBlob("a", download);
    expect(download).toHaveBeenCalledTimes(3);
    await cachedAttachmentBlob("b", download);
    expect(download).toHaveBeenCalledTimes(4);
  });

  it("keeps one picture larger than the whole budget until the next arrives", async () => {
    const download = vi.fn(async () => share(1.1));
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

  it("stays within its budget and its count while a chat shows far more pictures than it holds", async () => {
    // Small and large pictures, some still downloading while the next are asked for.
    const sizes = [0.001, 0.3, 0.02, 0.6, 0.005];
    let pending: Promise<unknown>[] = [];
    for (let i = 0; i < kMaxEntries * 10; i++) {
      pending.push(cachedAttachmentBlob(`p${i}`, async () => share(sizes[i % sizes.length]!)));
      if (i % 7 === 6) {
        await Promise.all(pending);
        pending = [];
      }
      const use = attachmentBlobCacheUse();
      expect(use.count).toBeLessThanOrEqual(kMaxEntries);
      expect(use.bytes).toBeLessThanOrEqual(kBudgetBytes);
    }
    await Promise.all(pending);
    expect(attachmentBlobCacheUse().bytes).toBeLessThanOrEqual(kBudgetBytes);
  });
});
