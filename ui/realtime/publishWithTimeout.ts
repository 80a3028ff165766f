import type { RealtimeChannel } from "./realtimeTypes.ts";

export const kPublishTimeoutMs = 5000;
export const kPublishTimedOut = "publish timed out";

// Publishes a `message`; fails with "publish timed out" after 5 seconds
// without an answer, otherwise as the publish did.
export function publishWithTimeout(channel: RealtimeChannel, payload: unknown, timeoutMs = kPublishTimeoutMs): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(kPublishTimedOut)), timeoutMs);
    channel.publish("message", payload).then(
      () => {
        clearTimeout(timer);
        resolve();
      },
      (e: unknown) => {
        clearTimeout(timer);
        reject(e instanceof Error ? e : new Error(String(e)));
      },
    );
  });
}
