// A button that copies its text and reads "Copied!" for 2 seconds.
import { copyText } from "./copyText.ts";
import { useFlash } from "./useFlash.ts";

export function CopyButton({ text, label = "Copy", className = "button small-button" }: { text: string; label?: string; className?: string }) {
  const [copied, flashCopied] = useFlash(2000);
  return (
    <button type="button" className={className} onClick={() => void copyText(text).then(flashCopied, (e: unknown) => console.warn("[copy] failed:", e))}>
      {copied ? "Copied!" : label}
    </button>
  );
}

// A command to paste elsewhere, shown with its copy button.
export function CopyableCommand({ text, className }: { text: string; className: string }) {
  return (
    <div className={className}>
      <code>{text}</code>
      <CopyButton text={text} />
    </div>
  );
}
