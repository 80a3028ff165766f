#pragma once

#include <string_view>

namespace tovanix::shell {

// The script message handler the bridge posts calls to.
inline constexpr std::string_view kIpcHandlerName = "tovanixIpc";

// Injected before page scripts into the top frame of our own origin only. It defines
// window.__TOVANIX_IPC__ { invoke(cmd, args) -> Promise, listen(event, handler) ->
// Promise<unlisten> } and the host's entries for events and for the answers to calls, none
// of them replaceable by the page. A call is posted as "{number} {request}"; its answer
// comes back through the answer entry with the same number.
inline constexpr std::string_view kBridgeScript = R"JS((() => {
  if (location.protocol !== "app:" || location.host !== "localhost") return;
  if (Object.prototype.hasOwnProperty.call(window, "__TOVANIX_IPC__")) return;
  const handler = window.webkit.messageHandlers.tovanixIpc;
  const listeners = new Map();
  let nextListener = 1;
  const calls = new Map();
  let nextCall = 1;
  const invoke = (cmd, args) =>
    new Promise((resolve, reject) => {
      const id = nextCall++;
      // Made first: arguments that cannot be written reject the call and leave nothing waiting.
      const message = `${id} ${JSON.stringify({ cmd, args: args === undefined ? {} : args })}`;
      calls.set(id, { resolve, reject });
      handler.postMessage(message);
    });
  const answer = (id, text) => {
    const call = calls.get(id);
    if (!call) return;
    calls.delete(id);
    const reply = JSON.parse(text);
    if (reply.ok) call.resolve(reply.result);
    else call.reject(reply.error);
  };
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
  Object.defineProperty(window, "__TOVANIX_IPC_ANSWER__", {
    value: answer,
    writable: false,
    configurable: false,
  });
})();)JS";

}  // namespace tovanix::shell
