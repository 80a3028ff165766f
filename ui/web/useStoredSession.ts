import { useEffect, useState } from "react";
import { readStoredAuth } from "../session/storedAuth.ts";

// Whether the storage holds a sign-in with a token: null while reading.
export function useStoredSession(): boolean | null {
  const [signedIn, setSignedIn] = useState<boolean | null>(null);
  useEffect(() => {
    let live = true;
    readStoredAuth().then(
      (auth) => live && setSignedIn(auth !== null),
      () => live && setSignedIn(false),
    );
    return () => {
      live = false;
    };
  }, []);
  return signedIn;
}
