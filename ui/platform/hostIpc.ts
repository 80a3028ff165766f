// The desktop shell's IPC bridge, looked up once when the page loads. Only
// ui/platform touches it; everything else asks `isDesktop` or the bridge's
// operations.

export type Unlisten = () => void;

export interface HostEventEnvelope<T> {
  event: string;
  payload: T;
}

export interface HostIpc {
  invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  listen<T>(event: string, handler: (envelope: HostEventEnvelope<T>) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __TOVANIX_IPC__?: HostIpc;
  }
}

function detect(): HostIpc | null {
  if (typeof window === "undefined") return null;
  const ipc = window.__TOVANIX_IPC__;
  return ipc && typeof ipc.invoke === "function" && typeof ipc.listen === "function" ? ipc : null;
}

const bridge: HostIpc | null = detect();

// True inside the desktop shell; fixed for the life of the page.
export const isDesktop: boolean = bridge !== null;

export function hostIpc(): HostIpc {
  if (!bridge) throw new Error("The desktop bridge is not available in a browser");
  return bridge;
}
