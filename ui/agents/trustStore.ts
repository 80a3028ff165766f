// Accounts whose messages may run this machine's agents in a project.
import { create } from "zustand";

export interface TrustState {
  trusted: Record<string, string[]>;
  loadTrusted(map: Record<string, string[]> | null | undefined): void;
}

export const trustStore = create<TrustState>()((set) => ({
  trusted: {},
  loadTrusted: (map) => set({ trusted: map ?? {} }),
}));
