import { describe, expect, it, vi } from "vitest";
import type { AttachmentInfo } from "../chat/chatTypes.ts";
import { promptWithAttachments } from "./attachmentPrompt.ts";

const file = (id: string, filename: string, mimeType: string, fileSize: number): AttachmentInfo => ({
  id,
  filename,
  mimeType,
  fileSize,
  blobUrl: `attachments/${id}`,
});

describe("promptWithAttachments", () => {
  it("is the text alone without attachments, and fetches nothing", async () => {
    const fetchText = vi.fn(async () => "never");
    expect(await promptWithAttachments("@Coder hi", [], fetchText)).toBe("@Coder hi");
    expect(await promptWithAttachments("@Coder hi", undefined, fetchText)).toBe("@Coder hi");
    expect(fetchText).not.toHaveBeenCalled();
  });

  it("lists every attachment in order in its form", async () => {
    const attachments = [
      file("t1", "notes.txt", "text/plain", 12),
      file("t2", "config.yaml", "application/octet-stream", 2048),
      file("i1", "shot.png", "image/png", 1_572_864),
      file("s1", "logo.svg", "image/svg+xml", 900),
      file("b1", "report.pdf", "application/pdf", 5000),
    ];
    const contents: Record<string, string | null> = { t1: "line one\nline two", t2: null };
    const fetchText = vi.fn(async (a: AttachmentInfo) => contents[a.id] ?? null);
    const prompt = await promptWithAttachments("@Coder look", attachments, fetchText);
    expect(prompt).toBe(
      [
        "@Coder look",
        "",
        "--- Attached Files ---",
        "[File: notes.txt]",
        "```",
        "line one\nline two",
        "```",
        "[File: config.yaml (2.0 KB) — could not fetch content]",
        "[Image: shot.png (1.5 MB) — attachment id: i1]",
        "[File: logo.svg (900 B) — binary file, cannot display contents]",
        "[File: report.pdf (4.9 KB) — binary file, cannot display contents]",
      ].join("\n"),
    );
    expect(fetchText.mock.calls.map(([a]) => a.id)).toEqual(["t1", "t2"]);
  });

  it("describes a text file whose fetch fails as not fetched", async () => {
    const prompt = await promptWithAttachments("hi", [file("t1", "a.md", "text/markdown", 10)], () => Promise.reject(new Error("boom")));
    expect(prompt).toBe("hi\n\n--- Attached Files ---\n[File: a.md (10 B) — could not fetch content]");
  });
});
