// Making an account and opening a session for it, and the rules an account's
// name and password follow. Shared by sign-in and registration, the account's
// own settings, password reset and the demo seed, so none of them imports
// another's routes.
import { hashPassword, newSessionToken } from "./auth.ts";
import type { Store, User } from "./store.ts";

export const kTermsVersion = "2026-10-29";
export const kEmailPattern = /^[^@\s]+@[^@\s]+$/;
export const kMinPasswordLength = 8;

export function createUser(store: Store, username: string, password: string | null, email: string | null, termsVersion: string | null): User {
  const user: User = {
    id: store.id(),
    username,
    email,
    passwordHash: password === null ? "" : hashPassword(password),
    isStaff: false,
    termsVersion,
    createdAt: store.iso(),
  };
  store.state.users.push(user);
  // Every account has a personal organization on the free plan.
  store.state.orgs.push({
    id: store.id(),
    name: `${username}'s workspace`,
    slug: username.toLowerCase(),
    plan: "free",
    isPersonal: true,
    createdAt: store.iso(),
    members: [{ userId: user.id, role: "owner" }],
  });
  store.changed();
  return user;
}

export function openSession(store: Store, user: User): { token: string; userId: string; username: string } {
  const token = newSessionToken();
  store.state.sessions.push({ token, userId: user.id, createdAt: store.iso() });
  store.changed();
  return { token, userId: user.id, username: user.username };
}
