import { create } from "zustand";
import { setSessionTokenSource } from "../api/request.ts";

export interface AuthState {
  token: string | null;
  userId: string | null;
  username: string | null;
  setAuth(token: string, userId: string, username: string): void;
  clearAuth(): void;
}

export const authStore = create<AuthState>()((set) => ({
  token: null,
  userId: null,
  username: null,
  setAuth: (token, userId, username) => set({ token, userId, username }),
  clearAuth: () => set({ token: null, userId: null, username: null }),
}));

// Every service call reads the token from here, at call time.
setSessionTokenSource(() => authStore.getState().token);
