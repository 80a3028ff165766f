// Adding a member by username, as the invite field and the information panel
// both do: the text, the busy flag and the result line, hidden 3 s after a success.
import { useEffect, useRef, useState } from "react";
import { addMember } from "../../chat/projectApi.ts";

export type AddResult = { ok: boolean; text: string } | null;

const kResultMs = 3000;

export function useAddMember(projectId: string, onAdded: () => void) {
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<AddResult>(null);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => () => {
    if (hideTimer.current !== null) clearTimeout(hideTimer.current);
  }, []);

  const submit = async () => {
    const username = text.trim();
    if (!username || busy) return;
    setBusy(true);
    const reply = await addMember(projectId, username);
    setBusy(false);
    if (!reply.ok) {
      setResult({ ok: false, text: reply.error });
      return;
    }
    setResult({ ok: true, text: `Added ${reply.value}` });
    setText("");
    onAdded();
    if (hideTimer.current !== null) clearTimeout(hideTimer.current);
    hideTimer.current = setTimeout(() => setResult(null), kResultMs);
  };

  return { text, setText, busy, result, submit };
}

export function AddResultLine({ result }: { result: AddResult }) {
  if (!result) return null;
  return (
    <p className={result.ok ? "add-result ok" : "add-result error"} role="status">
      {result.text}
    </p>
  );
}
