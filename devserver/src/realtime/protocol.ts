// Ably realtime protocol (version 6) as the `ably` npm client speaks it: the
// numeric actions, flags and error codes this endpoint reads and writes.

export const Action = {
  HEARTBEAT: 0,
  ACK: 1,
  NACK: 2,
  CONNECT: 3,
  CONNECTED: 4,
  DISCONNECT: 5,
  DISCONNECTED: 6,
  CLOSE: 7,
  CLOSED: 8,
  ERROR: 9,
  ATTACH: 10,
  ATTACHED: 11,
  DETACH: 12,
  DETACHED: 13,
  PRESENCE: 14,
  MESSAGE: 15,
  SYNC: 16,
  AUTH: 17,
} as const;

export const PresenceAction = {
  ABSENT: 0,
  PRESENT: 1,
  ENTER: 2,
  LEAVE: 3,
  UPDATE: 4,
} as const;

export const Flag = {
  HAS_PRESENCE: 1 << 0,
  HAS_BACKLOG: 1 << 1,
  RESUMED: 1 << 2,
  PRESENCE: 1 << 16,
  PUBLISH: 1 << 17,
  SUBSCRIBE: 1 << 18,
  PRESENCE_SUBSCRIBE: 1 << 19,
} as const;

export const kProtocolVersion = "6";

export interface ErrorInfo {
  code: number;
  statusCode: number;
  message: string;
}

// Ably's own codes, so the client classifies each failure as it would with
// the real service (4014x token errors make it fetch a new token).
export const Errors = {
  tokenMissing: (): ErrorInfo => ({ code: 40102, statusCode: 401, message: "No access token given" }),
  tokenUnknown: (): ErrorInfo => ({ code: 40140, statusCode: 401, message: "Token not recognised" }),
  tokenExpired: (): ErrorInfo => ({ code: 40142, statusCode: 401, message: "Token expired" }),
  clientIdMismatch: (): ErrorInfo => ({
    code: 40102,
    statusCode: 401,
    message: "Mismatched clientId for existing connection",
  }),
  channelDenied: (channel: string, operation: string): ErrorInfo => ({
    code: 40160,
    statusCode: 401,
    message: `Action '${operation}' not permitted on channel '${channel}' by this token's capability`,
  }),
  presenceClientIdMismatch: (): ErrorInfo => ({
    code: 40012,
    statusCode: 400,
    message: "Presence client id does not match the connection's client id",
  }),
  badRequest: (message: string): ErrorInfo => ({ code: 40000, statusCode: 400, message }),
  unsupportedVersion: (v: string): ErrorInfo => ({
    code: 40000,
    statusCode: 400,
    message: `Unsupported protocol version ${v}`,
  }),
  notAttached: (channel: string): ErrorInfo => ({
    code: 90001,
    statusCode: 400,
    message: `Channel '${channel}' is not attached`,
  }),
};

// A message as the hub keeps it: payloads are held decoded from any
// transport encoding (base64), so each connection re-encodes for its format.
export interface ChannelMessage {
  id: string;
  name?: string;
  data?: unknown;
  encoding?: string;
  clientId?: string;
  connectionId?: string;
  timestamp: number;
  extras?: unknown;
}

export interface PresenceMember {
  id: string;
  action: number;
  clientId: string;
  connectionId: string;
  data?: unknown;
  encoding?: string;
  timestamp: number;
}

// One frame on the wire, after format decoding. Fields are those of the
// ProtocolMessage that this endpoint uses.
export interface ProtocolMessage {
  action: number;
  id?: string;
  channel?: string;
  channelSerial?: string;
  connectionId?: string;
  connectionDetails?: Record<string, unknown>;
  msgSerial?: number;
  count?: number;
  flags?: number;
  params?: Record<string, string>;
  timestamp?: number;
  error?: ErrorInfo;
  messages?: Record<string, unknown>[];
  presence?: Record<string, unknown>[];
  auth?: { accessToken?: string };
}
