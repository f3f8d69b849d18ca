// Scripted answers of the fake's live channel, for the client's failure paths: a connection that
// closes or drops at once, a handshake without the subprotocol or without any answer, frames the
// client must skip, and bursts of announcements. A script applies to a connection the state has
// admitted (a valid device token offering the subprotocol); refusals stay the state's.
//
//   cloud.script_live({{.answer = FakeLiveScript::Answer::kAcceptThenClose, .times = 2},
//                      {.frames = {"not json", R"({"type":"event","event":null})"}, .burst = 100}});
//
// The answers the server's own WebSocket cannot give (a handshake without the subprotocol, a close
// frame right after it, an end without one) are written byte for byte.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"

namespace noteloom::platform {
class LoopbackExchange;
}

namespace noteloom::testing {

struct FakeRequest;

// How the fake answers one admitted live-channel upgrade.
struct FakeLiveScript {
  enum class Answer {
    kAccept,           // accept; send the hello, `frames` and `burst`; record the client's frames
    kAcceptThenClose,  // accept and send a close frame at once: a clean end
    kAcceptThenDrop,   // accept and end the connection without a close frame
    kNoSubprotocol,    // accept without naming the subprotocol, then end the connection
    kNoAnswer,         // read the upgrade and never answer it
  };

  Answer answer = Answer::kAccept;
  bool hello = true;                // greet with the feed's head before the frames
  std::vector<std::string> frames;  // text frames sent exactly as given, malformed ones included
  std::size_t burst = 0;            // then this many frames announcing the feed's head entry
  std::optional<int> times;         // the next `times` connections; every later one when absent

  // Reads {answer: "accept"|"accept-then-close"|"accept-then-drop"|"no-subprotocol"|"no-answer",
  // hello, frames: [text], burst (at most 1000000), times}; every member is optional. Throws
  // std::invalid_argument on a member of the wrong type or value, or an unknown answer.
  static FakeLiveScript from_json(const Json& value);
};

// The scripts waiting for connections, in order. Thread-safe.
class LiveScripts {
 public:
  // The next connections follow `scripts`, in order, instead of any earlier ones.
  void replace(std::vector<FakeLiveScript> scripts);
  // The script the next admitted connection follows, used up by this call when it counts its
  // times; nullopt: the plain channel.
  std::optional<FakeLiveScript> next();

 private:
  std::mutex mutex_;
  std::deque<FakeLiveScript> scripts_;
};

// The text frames an accepted connection sends first: the hello (unless the script leaves it
// out), the script's frames, then its burst.
std::vector<std::string> live_opening_frames(const std::optional<FakeLiveScript>& script,
                                             std::int64_t head_seq);

// Answers `upgrade` as `answer` asks when the server's WebSocket cannot: every answer but kAccept.
void answer_live_by_hand(FakeLiveScript::Answer answer, const FakeRequest& upgrade,
                         const platform::LoopbackExchange& exchange);

}  // namespace noteloom::testing
