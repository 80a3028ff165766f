// Downloaded picture bytes by attachment id, so that a bubble drawn again
// (a long list draws only what is on screen) does not download them again.
// Bounded by total size and by count (downloads under way count too, before
// their size is known); failed downloads are not kept, so the next drawing
// tries again. A screenful of pictures fits; the rest download again.

export const kBudgetBytes = 16 * 1024 * 1024;
export const kMaxEntries = 100;

interface Entry {
  bytes: Promise<Blob | null>;
  size: number;
}

const entries = new Map<string, Entry>();
let total = 0;

function evict(): void {
  for (const [id, entry] of entries) {
    if ((total <= kBudgetBytes && entries.size <= kMaxEntries) || entries.size <= 1) return;
    entries.delete(id);
    total -= entry.size;
  }
}

// The pictures held and their bytes.
export function attachmentBlobCacheUse(): { count: number; bytes: number } {
  return { count: entries.size, bytes: total };
}

export function cachedAttachmentBlob(attachmentId: string, download: () => Promise<Blob | null>): Promise<Blob | null> {
  const hit = entries.get(attachmentId);
  if (hit) {
    // Most recently used last, so eviction takes the oldest first.
    entries.delete(attachmentId);
    entries.set(attachmentId, hit);
    return hit.bytes;
  }
  const entry: Entry = { bytes: download(), size: 0 };
  entries.set(attachmentId, entry);
  evict();
  void entry.bytes.then((blob) => {
    if (entries.get(attachmentId) !== entry) return;
    if (!blob) {
      entries.delete(attachmentId);
      return;
    }
    entry.size = blob.size;
    total += blob.size;
    evict();
  });
  return entry.bytes;
}

export function clearAttachmentBlobCache(): void {
  entries.clear();
  total = 0;
}
