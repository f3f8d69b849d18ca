// Scripts the shell injects into the top frame of window `main`.
//
// The command bridge lives in its own script world: page code, and any frame other than the top
// one, cannot reach the native message handler. The page talks to that world through DOM events
// whose payloads are JSON text; the bridge script forwards only from the application's origin.
#pragma once

namespace noteloom::platform::gtk {

inline constexpr const char* kBridgeWorld = "noteloom-bridge";
inline constexpr const char* kBridgeHandler = "noteloom";
inline constexpr const char* kAppOrigin = "noteloom://localhost";

inline constexpr const char* kBridgeWorldScript = R"JS(
(function () {
  if (window.top !== window || location.origin !== 'noteloom://localhost') return;
  var handler = window.webkit.messageHandlers.noteloom;
  window.addEventListener('__noteloom_ipc_request', function (event) {
    var request;
    try { request = JSON.parse(String(event.detail)); } catch (e) { return; }
    handler.postMessage(JSON.stringify({ command: request.command, args: request.args })).then(
      function (envelope) {
        var reply = JSON.parse(envelope);
        reply.id = request.id;
        window.dispatchEvent(new CustomEvent('__noteloom_ipc_reply', { detail: JSON.stringify(reply) }));
      },
      function (error) {
        var text = error && error.message ? error.message : String(error);
        window.dispatchEvent(new CustomEvent('__noteloom_ipc_reply', { detail: JSON.stringify({ id: request.id, error: text }) }));
      });
  });
})();
)JS";

inline constexpr const char* kPageMarkerScript = R"JS(
if (window.top === window) {
  Object.defineProperty(window, '__noteloomShell', { value: Object.freeze({ platform: 'linux' }), configurable: false });
}
)JS";

}  // namespace noteloom::platform::gtk
