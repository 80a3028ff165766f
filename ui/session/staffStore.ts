import { create } from "zustand";

// Whether the signed-in account is the service's staff, and for which token.
export interface StaffState {
  loadedFor: string | null;
  isStaff: boolean;
  setStaff(token: string | null, isStaff: boolean): void;
}

export const staffStore = create<StaffState>()((set) => ({
  loadedFor: null,
  isStaff: false,
  setStaff: (loadedFor, isStaff) => set({ loadedFor, isStaff }),
}));
