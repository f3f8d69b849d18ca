#include "fake_cloud/live_scripts.h"

#include <array>
#include <stdexcept>
#include <utility>

#include <openssl/evp.h>

#include "fake_cloud/fake_cloud.h"
#include "platform/loopback_http_server.h"

namespace noteloom::testing {
namespace {

using Answer = FakeLiveScript::Answer;

constexpr std::array<std::pair<std::string_view, Answer>, 5> kAnswers = {{
    {"accept", Answer::kAccept},
    {"accept-then-close", Answer::kAcceptThenClose},
    {"accept-then-drop", Answer::kAcceptThenDrop},
    {"no-subprotocol", Answer::kNoSubprotocol},
    {"no-answer", Answer::kNoAnswer},
}};

// A burst is built in memory before it is sent.
constexpr std::size_t kMaxBurst = 1'000'000;

// A close frame from the server (unmasked), status 1000 and no reason.
constexpr std::string_view kCloseFrame("\x88\x02\x03\xe8", 4);

template <typename T>
T member(const Json& value, const char* key, T fallback) {
  auto it = value.find(key);
  if (it == value.end()) return fallback;
  try {
    return it->get<T>();
  } catch (const Json::exception&) {
    throw std::invalid_argument(std::string("The live script's member ") + key + " has the wrong type.");
  }
}

// The Sec-WebSocket-Accept value answering `key`: the Base64 of the SHA-1 of the key and the
// protocol's fixed GUID; nullopt when the hash cannot be made.
std::optional<std::string> accept_value(std::string_view key) {
  const std::string keyed = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(keyed.data(), keyed.size(), digest.data(), &size, EVP_sha1(), nullptr) != 1)
    return std::nullopt;
  std::string out(4 * ((size + 2) / 3) + 1, '\0');  // the encoder ends with a NUL
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest.data(), static_cast<int>(size));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace

FakeLiveScript FakeLiveScript::from_json(const Json& value) {
  if (!value.is_object()) throw std::invalid_argument("A live script must be a JSON object.");
  FakeLiveScript script;
  const auto answer = member<std::string>(value, "answer", "accept");
  bool known = false;
  for (const auto& [name, kind] : kAnswers) {
    if (name == answer) {
      script.answer = kind;
      known = true;
    }
  }
  if (!known)
    throw std::invalid_argument("The live script's answer \"" + answer + "\" is not one the fake knows.");
  script.hello = member<bool>(value, "hello", true);
  script.frames = member<std::vector<std::string>>(value, "frames", {});
  if (auto burst = value.find("burst"); burst != value.end()) {
    if (!burst->is_number_unsigned() || burst->get<std::uint64_t>() > kMaxBurst)
      throw std::invalid_argument("The live script's burst must be a whole number from 0 to 1000000.");
    script.burst = burst->get<std::size_t>();
  }
  if (value.contains("times")) {
    script.times = member<int>(value, "times", 0);
    if (*script.times < 1) throw std::invalid_argument("The live script's times must be at least 1.");
  }
  return script;
}

void LiveScripts::replace(std::vector<FakeLiveScript> scripts) {
  std::lock_guard lock(mutex_);
  scripts_.assign(std::make_move_iterator(scripts.begin()), std::make_move_iterator(scripts.end()));
}

std::optional<FakeLiveScript> LiveScripts::next() {
  std::lock_guard lock(mutex_);
  if (scripts_.empty()) return std::nullopt;
  FakeLiveScript script = scripts_.front();
  if (auto& times = scripts_.front().times; times && --*times == 0) scripts_.pop_front();
  return script;
}

std::vector<std::string> live_opening_frames(const std::optional<FakeLiveScript>& script,
                                             std::int64_t head_seq) {
  std::vector<std::string> frames;
  if (!script || script->hello) frames.push_back(Json{{"type", "hello"}, {"head_seq", head_seq}}.dump());
  if (!script) return frames;
  frames.insert(frames.end(), script->frames.begin(), script->frames.end());
  const std::string event = Json{{"type", "event"}, {"event", {{"seq", head_seq}}}}.dump();
  frames.insert(frames.end(), script->burst, event);
  return frames;
}

void answer_live_by_hand(Answer answer, const FakeRequest& upgrade,
                         const platform::LoopbackExchange& exchange) {
  using platform::LoopbackAfter;
  if (answer == Answer::kNoAnswer) return exchange.send_raw("", LoopbackAfter::kHold);
  const auto accept = accept_value(upgrade.header("sec-websocket-key").value_or(""));
  if (!accept) return exchange.close();
  std::string bytes =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      *accept + "\r\n";
  if (answer != Answer::kNoSubprotocol) bytes += "Sec-WebSocket-Protocol: noteloom-live-v1\r\n";
  bytes += "\r\n";
  if (answer == Answer::kAcceptThenClose) bytes += kCloseFrame;
  // The server stops sending and drops what the client still sends (its greeting, its close frame)
  // before it closes, so the client reads everything above.
  exchange.send_raw(std::move(bytes), LoopbackAfter::kClose);
}

}  // namespace noteloom::testing
