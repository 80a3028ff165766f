// The display form of a message text: fenced blocks as preformatted code,
// everything else as plain text with its line breaks and spaces kept.
// Nothing else is interpreted, and the result is built only from React text
// nodes inside fixed elements, so a message can never inject markup, links
// or script.
import type { ReactNode } from "react";
import "./renderMessageText.css";

const kFence = "```";

export type TextPiece = { kind: "text"; text: string } | { kind: "code"; text: string };

// Splits at every fenced run: three backticks up to the nearest following
// three backticks, across line breaks. A fence that is never closed stays in
// its piece, which is a block only when the piece begins with it.
// A block ends its line by itself, so the one line break that follows a
// closed block is not shown again: kept, it would draw as a blank line.
export function splitMessageText(text: string): TextPiece[] {
  const pieces: TextPiece[] = [];
  let afterBlock = false;
  for (const raw of text.split(/(```[\s\S]*?```)/)) {
    const piece = afterBlock ? raw.replace(/^\r?\n/, "") : raw;
    afterBlock = raw.startsWith(kFence);
    if (piece === "") continue;
    pieces.push(raw.startsWith(kFence) ? { kind: "code", text: codeOf(piece) } : { kind: "text", text: piece });
  }
  return pieces;
}

// A block without its opening line (the backticks, a language word, the
// line break) and its closing backticks; a block on one line shows what
// stands between the fences.
function codeOf(piece: string): string {
  const closed = piece.length >= 2 * kFence.length && piece.endsWith(kFence);
  const body = piece.slice(kFence.length, closed ? piece.length - kFence.length : piece.length);
  const lineBreak = piece.indexOf("\n");
  if (lineBreak < 0) return body;
  return piece.slice(lineBreak + 1, closed ? piece.length - kFence.length : piece.length);
}

export function renderMessageText(text: string): ReactNode {
  return splitMessageText(text).map((piece, i) =>
    piece.kind === "code" ? (
      <pre key={i} className="message-code">
        <code>{piece.text}</code>
      </pre>
    ) : (
      <span key={i} className="message-plain">
        {piece.text}
      </span>
    ),
  );
}

// The local time of day, two-digit hour and minute; empty for a time that
// does not parse.
// One formatter for every bubble: building one per call showed up in profiles
// of a streaming chat, where each chunk redraws the bubble.
const kTimeFormat = new Intl.DateTimeFormat([], { hour: "2-digit", minute: "2-digit" });

export function formatMessageTime(timestamp: string): string {
  const date = new Date(timestamp);
  if (Number.isNaN(date.getTime())) return "";
  return kTimeFormat.format(date);
}
