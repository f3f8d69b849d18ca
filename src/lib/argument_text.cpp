#include "lib/argument_text.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "lib/bounded_json.h"
#include "lib/compact_json.h"
#include "lib/compact_json_reader.h"
#include "lib/json.h"

namespace noteloom {
namespace {

// Strings at least this long that are already in their compact form (JSON.stringify writes every
// string so) are copied as they are instead of passing through the SAX reader, which reads them
// one character at a time: a page's Markdown is most of a stage's body.
constexpr std::size_t kLongStringMinimum = 256;

// A long string taken out of the text before the reader runs: the `ordinal`-th string of the text
// (keys included), and its compact text, quotes included.
struct LiftedString {
  std::size_t ordinal;
  std::string_view compact;
};

// Where the string whose opening quote is at `open` closes: the first quote after an even number
// of backslashes; npos when it never closes.
std::size_t closing_quote(std::string_view text, std::size_t open) {
  for (std::size_t at = text.find('"', open + 1); at != std::string_view::npos; at = text.find('"', at + 1)) {
    std::size_t backslashes = 0;
    while (text[at - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return at;
  }
  return std::string_view::npos;
}

// `text` with every long compact string emptied, and those strings. Strings are told apart from
// the rest by quotes, as a JSON lexer tells them: where the text is JSON, the emptied strings are
// the very strings the reader would read, so it sees the same tokens and nesting; where it is not,
// the reader refuses it either way.
struct LiftedText {
  std::string text;
  std::vector<LiftedString> strings;
};

LiftedText lift_long_strings(std::string_view text) {
  LiftedText lifted;
  std::size_t copied = 0;
  std::size_t ordinal = 0;
  for (std::size_t open = text.find('"'); open != std::string_view::npos; ++ordinal) {
    const std::size_t close = closing_quote(text, open);
    if (close == std::string_view::npos) break;
    const std::string_view token = text.substr(open, close + 1 - open);
    if (token.size() >= kLongStringMinimum && is_compact_json(token)) {
      lifted.text.append(text.substr(copied, open + 1 - copied));
      copied = close;
      lifted.strings.push_back(LiftedString{ordinal, token});
    }
    open = text.find('"', close + 1);
  }
  lifted.text.append(text.substr(copied));
  return lifted;
}

struct WrittenMember {
  std::string key;    // as sent, unescaped
  std::size_t begin;  // of the member's text (its key)
  std::size_t value;  // of its value's text
  std::size_t end;
};

// Writes the SAX events of one value as compact text. An object's members are written as they
// come; an object whose keys did not come in ascending order, or came twice, is rewritten in key
// order when it closes. Every event the reader's flags rule out (numbers arrive as text) refuses.
class CompactWriter : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CompactWriter> {
 public:
  using SizeType = rapidjson::SizeType;

  CompactWriter(std::size_t expected, std::vector<LiftedString> lifted) : lifted_(std::move(lifted)) {
    out_.reserve(expected);
  }

  std::string& out() { return out_; }
  // The outermost object's members in key order, once it closed.
  std::vector<WrittenMember>& root_members() { return root_members_; }

  bool Default() { return false; }
  bool Null() {
    separate();
    out_ += "null";
    return true;
  }
  bool Bool(bool value) {
    separate();
    out_ += value ? "true" : "false";
    return true;
  }
  bool RawNumber(const char* text, SizeType length, bool) {
    separate();
    return number(std::string_view(text, length));
  }
  bool String(const char* text, SizeType length, bool) {
    separate();
    if (auto compact = next_lifted()) {
      out_ += *compact;
      return true;
    }
    return append_compact_json_string(out_, std::string_view(text, length));
  }
  bool StartObject() { return open(true); }
  bool Key(const char* text, SizeType length, bool) {
    Frame& frame = frames_.back();
    if (!frame.members.empty()) {
      frame.members.back().end = out_.size();
      out_ += ',';
    }
    const std::size_t begin = out_.size();
    std::string key(text, length);
    if (auto compact = next_lifted()) {
      key = decode_compact_string(*compact);
      out_ += *compact;
    } else if (!append_compact_json_string(out_, key)) {
      return false;
    }
    out_ += ':';
    frame.members.push_back(WrittenMember{std::move(key), begin, out_.size(), 0});
    return true;
  }
  bool EndObject(SizeType) {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    auto& members = frame.members;
    if (!members.empty()) members.back().end = out_.size();
    const auto not_before = [](const WrittenMember& a, const WrittenMember& b) { return !(a.key < b.key); };
    if (std::adjacent_find(members.begin(), members.end(), not_before) != members.end()) rewrite(frame);
    out_ += '}';
    if (frames_.empty()) root_members_ = std::move(members);
    return true;
  }
  bool StartArray() { return open(false); }
  bool EndArray(SizeType) {
    frames_.pop_back();
    out_ += ']';
    return true;
  }

 private:
  struct Frame {
    bool object;
    std::size_t begin;  // of the opening bracket
    std::size_t items = 0;
    std::vector<WrittenMember> members;
  };

  // The compact text of the string or key being read, when it was lifted out before the reader ran.
  std::optional<std::string_view> next_lifted() {
    const std::size_t ordinal = strings_seen_++;
    if (next_lifted_ == lifted_.size() || lifted_[next_lifted_].ordinal != ordinal) return std::nullopt;
    return lifted_[next_lifted_++].compact;
  }

  // Before a value: the comma between two items of an array (an object's come with the keys).
  void separate() {
    if (frames_.empty() || frames_.back().object) return;
    if (frames_.back().items++ > 0) out_ += ',';
  }

  bool open(bool object) {
    if (frames_.size() == kJsonDepthLimit) return false;
    separate();
    frames_.push_back(Frame{object, out_.size()});
    out_ += object ? '{' : '[';
    return true;
  }

  // A number as the library's lexer reads it and its serialiser writes it: an integer in the
  // signed (with a minus sign) or unsigned 64-bit range as such, anything else as a double.
  bool number(std::string_view text) {
    const char* const first = text.data();
    const char* const last = first + text.size();
    if (text.find_first_of(".eE") == std::string_view::npos) {
      char digits[24];
      std::to_chars_result written{};
      if (text.front() == '-') {
        std::int64_t value = 0;
        if (std::from_chars(first, last, value).ec == std::errc()) {
          written = std::to_chars(std::begin(digits), std::end(digits), value);
        }
      } else {
        std::uint64_t value = 0;
        if (std::from_chars(first, last, value).ec == std::errc()) {
          written = std::to_chars(std::begin(digits), std::end(digits), value);
        }
      }
      if (written.ptr != nullptr) {
        out_.append(digits, written.ptr);
        return true;
      }
    }
    double value = 0;
    // Out of range either way (the library refuses what overflows): the caller's parser decides.
    if (std::from_chars(first, last, value).ec != std::errc() || !std::isfinite(value)) return false;
    out_ += Json(value).dump();
    return true;
  }

  // Rewrites the members of the object that `frame` opened in key order, keeping the last member
  // of a repeated key, as the tree keeps it; the members' places follow.
  void rewrite(Frame& frame) {
    auto& members = frame.members;
    std::stable_sort(members.begin(), members.end(),
                     [](const WrittenMember& a, const WrittenMember& b) { return a.key < b.key; });
    std::vector<WrittenMember> kept;
    kept.reserve(members.size());
    for (auto& member : members) {
      if (!kept.empty() && kept.back().key == member.key) {
        kept.back() = std::move(member);
      } else {
        kept.push_back(std::move(member));
      }
    }
    const std::size_t start = frame.begin + 1;
    std::string body;
    body.reserve(out_.size() - start);
    for (auto& member : kept) {
      if (!body.empty()) body += ',';
      const std::size_t length = member.end - member.begin;
      const std::size_t key_length = member.value - member.begin;
      const std::size_t at = start + body.size();
      body.append(out_, member.begin, length);
      member.begin = at;
      member.value = at + key_length;
      member.end = at + length;
    }
    out_.resize(start);
    out_ += body;
    members = std::move(kept);
  }

  std::string out_;
  std::vector<Frame> frames_;
  std::vector<WrittenMember> root_members_;
  std::vector<LiftedString> lifted_;
  std::size_t next_lifted_ = 0;
  std::size_t strings_seen_ = 0;  // keys included
};

// The writer that read `text`, holding its value's compact text; none when the reader does not
// take it.
std::optional<CompactWriter> write_compact(std::string_view text) {
  // The reader takes a NUL byte for the end of the text, where the library's parser refuses it.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  LiftedText lifted = lift_long_strings(text);
  CompactWriter writer(text.size(), std::move(lifted.strings));
  rapidjson::MemoryStream stream(lifted.text.data(), lifted.text.size());
  rapidjson::Reader reader;
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag |
                              rapidjson::kParseNumbersAsStringsFlag;
  if (reader.Parse<kFlags>(stream, writer).IsError()) return std::nullopt;
  return writer;
}

}  // namespace

std::optional<ArgumentText> ArgumentText::read(std::string_view text) {
  auto writer = write_compact(text);
  if (!writer || writer->out().front() != '{') return std::nullopt;
  ArgumentText args;
  args.compact_ = std::move(writer->out());
  args.members_.reserve(writer->root_members().size());
  for (auto& member : writer->root_members()) {
    args.members_.push_back(Member{std::move(member.key), member.value, member.end});
  }
  return args;
}

std::optional<std::string_view> ArgumentText::member(std::string_view key) const {
  auto found = std::lower_bound(members_.begin(), members_.end(), key,
                                [](const Member& member, std::string_view k) { return member.key < k; });
  if (found == members_.end() || found->key != key) return std::nullopt;
  return std::string_view(compact_).substr(found->begin, found->end - found->begin);
}

std::optional<std::string> compact_json_text(std::string_view text) {
  auto writer = write_compact(text);
  if (!writer) return std::nullopt;
  return std::move(writer->out());
}

}  // namespace noteloom
