// Connection options of the ably client for a configured endpoint: empty for
// Ably's own hosts, else an address such as "http://127.0.0.1:8787",
// "ws://127.0.0.1:8787" or "127.0.0.1:8787" (no TLS unless https/wss).

export interface EndpointOptions {
  endpoint?: string;
  port?: number;
  tlsPort?: number;
  tls?: boolean;
}

export function endpointOptions(configured: string): EndpointOptions {
  const text = configured.trim();
  if (!text) return {};
  const withScheme = /^[a-z]+:\/\//i.test(text) ? text : `http://${text}`;
  const url = new URL(withScheme);
  const tls = url.protocol === "https:" || url.protocol === "wss:";
  const out: EndpointOptions = { endpoint: url.hostname.replace(/^\[|\]$/g, ""), tls };
  if (url.port) {
    if (tls) out.tlsPort = Number(url.port);
    else out.port = Number(url.port);
  }
  return out;
}
