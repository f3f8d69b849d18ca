// Scripts the shell injects into the frames of window `main`.
//
// The command bridge lives in its own script world, so page code cannot reach the native message
// handler or forge what the bridge script reports about its frame. The page talks to that world
// through DOM events whose payloads are JSON text. The script runs in every frame and tells the
// shell whether it is the top frame and which origin it has; the shell answers calls from
// sub-frames and other origins with the ACL refusal.
#pragma once

namespace noteloom::platform::gtk {

inline constexpr const char* kBridgeWorld = "noteloom-bridge";
inline constexpr const char* kBridgeHandler = "noteloom";
inline constexpr const char* kAppOrigin = "noteloom://localhost";

inline constexpr const char* kBridgeWorldScript = R"JS(
(function () {
  var handler = window.webkit.messageHandlers.noteloom;
  var frame = { top: window.top === window, origin: location.origin };
  window.addEventListener('__noteloom_ipc_request', function (event) {
    var request;
    try { request = JSON.parse(String(event.detail)); } catch (e) { return; }
    handler.postMessage(JSON.stringify({ command: request.command, args: request.args, top: frame.top, origin: frame.origin })).then(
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
