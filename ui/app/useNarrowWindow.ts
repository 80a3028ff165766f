import { useEffect, useState } from "react";

// Narrower than this, the main window shows one column.
export const kNarrowWidthPx = 768;

const isNarrow = (): boolean => window.innerWidth < kNarrowWidthPx;

export function useNarrowWindow(): boolean {
  const [narrow, setNarrow] = useState(isNarrow);
  useEffect(() => {
    const onResize = () => setNarrow(isNarrow());
    window.addEventListener("resize", onResize);
    onResize();
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return narrow;
}
