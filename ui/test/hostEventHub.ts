// The host-event side of a test bridge: handlers by event name, as the
// desktop shell keeps them.
import type { HostEventEnvelope, HostIpc } from "../platform/hostIpc.ts";

type Handler = (e: HostEventEnvelope<unknown>) => void;

export interface HostEventHub {
  listen: HostIpc["listen"];
  emit(event: string, payload: unknown): void;
  listeners(event: string): number;
}

export function hostEventHub(): HostEventHub {
  const handlers = new Map<string, Set<Handler>>();
  return {
    async listen<T>(event: string, handler: (e: HostEventEnvelope<T>) => void) {
      const set = handlers.get(event) ?? new Set<Handler>();
      handlers.set(event, set);
      const h = handler as Handler;
      set.add(h);
      return () => void set.delete(h);
    },
    emit: (event, payload) => handlers.get(event)?.forEach((h) => h({ event, payload })),
    listeners: (event) => handlers.get(event)?.size ?? 0,
  };
}
