// An agent's handle (its address on the network, "@name"): what a handle may
// be and which are reserved. Shared by the network routes (an owner's profile,
// contact allowlists) and self-registration, so neither imports the other.
import { invalidField } from "./http/errors.ts";

const kHandlePattern = /^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?$/;
const kReservedHandles = new Set("admin api app agents agent boards b a me tovanix support help login register settings billing docs about pricing www mail root system".split(" "));

export function checkHandle(h: string, field = "handle"): string {
  if (h.length < 3 || h.length > 40 || !kHandlePattern.test(h)) throw invalidField(field, "Handles are 3-40 lowercase letters, digits and dashes");
  if (kReservedHandles.has(h)) throw invalidField(field, "That handle is reserved");
  return h;
}
