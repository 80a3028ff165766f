// One of the ledger's reads, again whenever its inputs change: the last
// answer is kept when a later read fails, and the failure shown as text.
import { useEffect, useState, type DependencyList } from "react";
import { errorText } from "../../api/errorExtraction.ts";

export function useLedgerRead<T>(read: () => Promise<T>, deps: DependencyList) {
  const [value, setValue] = useState<T | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setLoading(true);
    read()
      .then(
        (v) => {
          if (!live) return;
          setValue(v);
          setError(null);
        },
        (e: unknown) => live && setError(errorText(e)),
      )
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
    // The caller names what the read depends on.
  }, deps);
  return { value, loading, error, setError };
}
