import { create } from "zustand";
import { apiFetch, readJson } from "../api/request.ts";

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

// Tokens whose flag is being read.
const reading = new Set<string>();

// Reads the staff flag once per session token: a failed status counts as not
// staff, a transport failure leaves the flag as it was.
export async function loadStaffFlag(baseUrl: string, token: string): Promise<void> {
  if (staffStore.getState().loadedFor === token || reading.has(token)) return;
  reading.add(token);
  try {
    const res = await apiFetch("/api/auth/me", { baseUrl, auth: { bearer: token } });
    const body = res.ok ? await readJson(res) : null;
    const isStaff = typeof body === "object" && body !== null && (body as Record<string, unknown>).isStaff === true;
    staffStore.getState().setStaff(token, isStaff);
  } catch (e) {
    console.warn("[staff] staff flag read failed:", e);
  } finally {
    reading.delete(token);
  }
}
