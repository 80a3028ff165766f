#pragma once

#include <string_view>

namespace tovanix::shell {

// The script message handler the bridge posts calls to.
inline constexpr std::string_view kIpcHandlerName = "tovanixIpc";

// Injected before page scripts into the top frame of our own origin only. It defines
// window.__TOVANIX_IPC__ { invoke(cmd, args) -> Promise, listen(event, handler) ->
// Promise<unlisten> } and the host's entry for events, none of them replaceable by the page.
inline constexpr std::string_view kBridgeScript = R"JS((() => {
  if (location.protocol !== "app:" || location.host !== "localhost") return;
  if (Object.prototype.hasOwnProperty.call(window, "__TOVANIX_IPC__")) return;
  const handler = window.webkit.messageHandlers.tovanixIpc;
  const listeners = new Map();
  let nextListener = 1;
  const invoke = (cmd, args) =>
    handler.postMessage(JSON.stringify({ cmd, args: args === undefined ? {} : args })).then((text) => {
      const reply = JSON.parse(text);
      if (reply.ok) return reply.result;
      throw reply.error;
    });
  const listen = (event, handler) => {
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return Promise.resolve(() => {
      const forEvent = listeners.get(event);
      if (forEvent) forEvent.delete(id);
    });
  };
  const deliver = (event, payloadJson) => {
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    const payload = JSON.parse(payloadJson);
    for (const handler of [...forEvent.values()]) {
      try {
        handler({ event, payload });
      } catch (e) {
        console.error("[platform] host event handler failed:", e);
      }
    }
  };
  Object.defineProperty(window, "__TOVANIX_IPC__", {
    value: Object.freeze({ invoke, listen }),
    writable: false,
    configurable: false,
  });
  Object.defineProperty(window, "__TOVANIX_IPC_DELIVER__", {
    value: deliver,
    writable: false,
    configurable: false,
  });
})();)JS";

}  // namespace tovanix::shell
