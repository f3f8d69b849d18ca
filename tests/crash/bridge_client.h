// A minimal HTTP/1.1 client for the development bridge's command route: one connection per call,
// `POST /ipc/<command>` with a JSON object body and the bearer token.
//
//   BridgeClient client(bridge.port(), token);
//   BridgeReply reply = client.call("write_page", {{"vaultPath", v}, {"pagePath", "a.md"}, {"content",
//   "x"}}); if (reply.outcome == BridgeReply::kOk) ...
//
// A call whose connection breaks, or that gets no complete reply, is `kLost`: the bridge may or
// may not have run the command. Thread-safe: calls share nothing but the port and token.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "lib/json.h"

namespace noteloom::testing {

struct BridgeReply {
  enum Outcome { kOk, kError, kLost };
  Outcome outcome = kLost;
  Json value;  // kOk: the command's result
  // kError: the command's error text, or what was wrong with the HTTP reply; kLost: what broke.
  std::string text;
};

class BridgeClient {
 public:
  BridgeClient(std::uint16_t port, std::string token) : port_(port), token_(std::move(token)) {}

  // Sends the command and waits for its reply. `sent`, when given, is called once the whole
  // request has been handed to the kernel and before the reply is read (a crash driver's cue to
  // kill the bridge while it works on the command).
  BridgeReply call(const std::string& command, const Json& args,
                   const std::function<void()>& sent = {}) const;

 private:
  std::uint16_t port_;
  std::string token_;
};

}  // namespace noteloom::testing
