// Messages waiting for the service are tried at once when the connection is
// back (the realtime connection is made again, or the browser is online
// again) instead of at the end of their wait.
import { useEffect } from "react";
import { onRealtimeConnected } from "../realtime/realtimeClient.ts";
import { retryWaitingNow } from "../chat/outbox.ts";

export function useSendAgainOnReconnect(): void {
  useEffect(() => {
    const stopRealtime = onRealtimeConnected(retryWaitingNow);
    window.addEventListener("online", retryWaitingNow);
    return () => {
      stopRealtime();
      window.removeEventListener("online", retryWaitingNow);
    };
  }, []);
}
