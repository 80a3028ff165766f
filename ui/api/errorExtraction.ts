// Turning failed replies into messages: one rule for what a form shows, one
// for what is logged or stored.

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

// The code and message of the service's error envelope: `error` as a string
// (with a top-level `code`), or an object with `code` and `message`.
export function errorEnvelope(body: unknown): { code?: string; message?: string } {
  const out: { code?: string; message?: string } = {};
  if (!isObject(body)) return out;
  const error = body.error;
  if (isObject(error)) {
    if (typeof error.code === "string") out.code = error.code;
    if (typeof error.message === "string") out.message = error.message;
  } else {
    if (typeof body.code === "string") out.code = body.code;
    if (typeof error === "string") out.message = error;
  }
  return out;
}

// The message of a failed reply's parsed body, or the caller's fallback.
export function extractErrorMessage(body: unknown, fallback: string): string {
  if (!isObject(body)) return fallback;
  const error = body.error;
  if (typeof error === "string") return error;
  if (isObject(error) && typeof error.message === "string") return error.message;
  return fallback;
}

export async function errorMessageOf(res: Response, fallback: string): Promise<string> {
  let body: unknown = null;
  try {
    body = await res.json();
  } catch {
    body = null;
  }
  return extractErrorMessage(body, fallback);
}

const kMaxDetail = 200;

// The detail of a failed reply from its body text.
export function extractErrorDetail(status: number, text: string): string {
  try {
    const body = JSON.parse(text) as unknown;
    if (isObject(body)) {
      const error = body.error;
      if (isObject(error) && typeof error.message === "string") {
        return typeof error.code === "string" ? `${error.message} (${error.code})` : error.message;
      }
      if (typeof error === "string") return error;
    }
  } catch {
    // not JSON: the body text itself
  }
  return text ? text.slice(0, kMaxDetail) : `HTTP ${status}`;
}

export async function errorDetailOf(res: Response): Promise<string> {
  let text = "";
  try {
    text = await res.text();
  } catch {
    text = "";
  }
  return extractErrorDetail(res.status, text);
}

// The failure of storing a chat message.
export class MessageApiError extends Error {
  constructor(
    readonly status: number,
    readonly detail: string,
  ) {
    super(`persistMessage ${status}: ${detail}`);
    this.name = "MessageApiError";
  }
}

export function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}
