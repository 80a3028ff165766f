// The service's error envelope, in one place. Most endpoints answer the full
// form `{error: {code, message, details?}}`; the few whose callers read
// `error` as text answer the short form `{error: message, code}`.

export type EnvelopeForm = "envelope" | "short";

export class ApiError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
    readonly details?: Record<string, unknown>,
  ) {
    super(message);
  }
}

export function errorBody(err: ApiError, form: EnvelopeForm): Record<string, unknown> {
  if (form === "short") return { error: err.message, code: err.code };
  const error: Record<string, unknown> = { code: err.code, message: err.message };
  if (err.details) error.details = err.details;
  return { error };
}

export const unauthorized = (message = "Authentication required"): ApiError => new ApiError(401, "UNAUTHORIZED", message);
export const forbidden = (message = "You do not have access to this resource", code = "FORBIDDEN"): ApiError =>
  new ApiError(403, code, message);
export const notFound = (what: string): ApiError => new ApiError(404, "NOT_FOUND", `${what} not found`);
export const badRequest = (message: string, details?: Record<string, unknown>): ApiError =>
  new ApiError(400, "VALIDATION_ERROR", message, details);
// A refused field in the form the network API answers: the field's path
// beside the message.
export const invalidField = (field: string, message: string): ApiError =>
  new ApiError(400, "VALIDATION_ERROR", message, { issues: [{ path: [field], message }] });
export const conflict = (message: string): ApiError => new ApiError(409, "CONFLICT", message);
export const planRequired = (): ApiError =>
  new ApiError(403, "PLAN_REQUIRED", "This feature requires the Team or Agency plan");
export const tooManyRequests = (message: string): ApiError => new ApiError(429, "RATE_LIMITED", message);
