// Connection options of the ably client for a configured endpoint: empty for
// Ably's own hosts, else an address such as "http://127.0.0.1:8787",
// "ws://127.0.0.1:8787" or "127.0.0.1:8787" (no TLS unless https/wss).
//
// With an endpoint of its own, the client uses no other address: left alone,
// the library would try Ably's fallback hosts and, once a connection is slow
// or fails, check the internet and WebSockets through Ably's own hosts, so the
// app would reach out to a third party the user never configured.

export interface EndpointOptions {
  endpoint?: string;
  port?: number;
  tlsPort?: number;
  tls?: boolean;
  fallbackHosts?: string[];
  disableConnectivityCheck?: boolean;
  wsConnectivityCheckUrl?: string;
}

export function endpointOptions(configured: string): EndpointOptions {
  const text = configured.trim();
  if (!text) return {};
  const withScheme = /^[a-z]+:\/\//i.test(text) ? text : `http://${text}`;
  const url = new URL(withScheme);
  const tls = url.protocol === "https:" || url.protocol === "wss:";
  const out: EndpointOptions = {
    endpoint: url.hostname.replace(/^\[|\]$/g, ""),
    tls,
    fallbackHosts: [],
    disableConnectivityCheck: true,
    // The WebSocket check has no switch: it opens the endpoint itself.
    wsConnectivityCheckUrl: `${tls ? "wss" : "ws"}://${url.host}/`,
  };
  if (url.port) {
    if (tls) out.tlsPort = Number(url.port);
    else out.port = Number(url.port);
  }
  return out;
}
