#include "lib/argument_text.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <span>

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

// Copies a text that is compact in all but the order of object members (JSON.stringify writes
// so) into the compact form, sorting the members of each object whose keys came out of order and
// keeping the last of a repeated key, as the writer does. Gives up, for the SAX reader to decide,
// on anything else: white space, other escapes or number forms, and keys with escapes (their
// order is that of their values, not of their text). Many times faster than the SAX reader on
// the many small objects of a rich save: a first pass checks the text and notes the objects to
// reorder, a second copies the text in as few pieces as those objects allow.
class MemberOrderingCopier {
 public:
  explicit MemberOrderingCopier(std::string_view text) : text_(text), in_(text) {}

  // The compact text; none when the copier gives up.
  std::optional<std::string> copy() {
    if (!value(0) || !in_.at_end()) return std::nullopt;
    std::sort(objects_.begin(), objects_.end(),
              [](const Object& a, const Object& b) { return a.open < b.open; });
    std::string out;
    out.reserve(text_.size());
    emit(out, 0, text_.size());
    return out;
  }

  // The outermost object's members in key order, with their places in the copy; empty unless the
  // value is an object. REQUIRES: copy() succeeded.
  std::vector<WrittenMember>& root_members() { return root_members_; }

 private:
  // A member of an object, by its places in the text.
  struct Member {
    std::string_view key;  // as sent: no escapes
    std::size_t begin;     // of its key
    std::size_t value;
    std::size_t end;
  };
  // An object to write member by member: one whose keys are out of order or repeat, and the
  // outermost one (whose members' places in the copy are wanted).
  struct Object {
    std::size_t open;             // its opening brace
    std::size_t close;            // past its closing brace
    std::vector<Member> members;  // in key order, the last of a repeated key kept
  };

  bool value(std::size_t depth) {
    if (in_.at_end()) return false;
    const char next = text_[in_.position()];
    if (next == '{') return object(depth);
    if (next == '[') return array(depth);
    return in_.value(depth).has_value();
  }

  bool array(std::size_t depth) {
    if (depth >= kJsonDepthLimit) return false;
    in_.literal("[");
    if (in_.literal("]")) return true;
    do {
      if (!value(depth + 1)) return false;
    } while (in_.literal(","));
    return in_.literal("]");
  }

  bool object(std::size_t depth) {
    if (depth >= kJsonDepthLimit) return false;
    const std::size_t open = in_.position();
    in_.literal("{");
    // Members of all open objects share one stack; this object's start at `first`.
    const std::size_t first = stack_.size();
    if (!in_.literal("}")) {
      do {
        const std::size_t begin = in_.position();
        const auto key = in_.string();
        if (!key || key->find('\\') != std::string_view::npos || !in_.literal(":")) return false;
        const std::size_t value_at = in_.position();
        if (!value(depth + 1)) return false;
        stack_.push_back(Member{key->substr(1, key->size() - 2), begin, value_at, in_.position()});
      } while (in_.literal(","));
      if (!in_.literal("}")) return false;
    }
    const auto members = std::span(stack_).subspan(first);
    const auto not_before = [](const Member& a, const Member& b) { return !(a.key < b.key); };
    if (depth == 0 || std::adjacent_find(members.begin(), members.end(), not_before) != members.end()) {
      std::stable_sort(members.begin(), members.end(),
                       [](const Member& a, const Member& b) { return a.key < b.key; });
      std::vector<Member> kept;
      kept.reserve(members.size());
      for (const Member& member : members) {
        if (!kept.empty() && kept.back().key == member.key) {
          kept.back() = member;
        } else {
          kept.push_back(member);
        }
      }
      objects_.push_back(Object{open, in_.position(), std::move(kept)});
    }
    stack_.resize(first);
    return true;
  }

  // Appends the text from `from` to `to` (a run of whole values), each object to reorder in it
  // written member by member, everything else copied as it is.
  void emit(std::string& out, std::size_t from, std::size_t to) {
    auto next = std::lower_bound(objects_.begin(), objects_.end(), from,
                                 [](const Object& o, std::size_t at) { return o.open < at; });
    while (next != objects_.end() && next->open < to) {
      out.append(text_.substr(from, next->open - from));
      const Object& object = *next;
      out += '{';
      bool first = true;
      for (const Member& member : object.members) {
        if (!first) out += ',';
        first = false;
        const std::size_t begin = out.size();
        out.append(text_.substr(member.begin, member.value - member.begin));
        const std::size_t value_at = out.size();
        emit(out, member.value, member.end);
        if (object.open == 0) {
          root_members_.push_back(WrittenMember{std::string(member.key), begin, value_at, out.size()});
        }
      }
      out += '}';
      from = object.close;
      // Past the objects inside this one, which its members wrote.
      next = std::lower_bound(next + 1, objects_.end(), from,
                              [](const Object& o, std::size_t at) { return o.open < at; });
    }
    out.append(text_.substr(from, to - from));
  }

  std::string_view text_;
  CompactJsonReader in_;
  std::vector<Member> stack_;
  std::vector<Object> objects_;
  std::vector<WrittenMember> root_members_;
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
  ArgumentText args;
  std::vector<WrittenMember> members;
  if (!text.empty() && text.front() == '{') {
    MemberOrderingCopier copier(text);
    if (auto copied = copier.copy()) {
      args.compact_ = std::move(*copied);
      members = std::move(copier.root_members());
    }
  }
  if (args.compact_.empty()) {
    auto writer = write_compact(text);
    if (!writer || writer->out().front() != '{') return std::nullopt;
    args.compact_ = std::move(writer->out());
    members = std::move(writer->root_members());
  }
  args.members_.reserve(members.size());
  for (auto& member : members) {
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
  if (auto copied = MemberOrderingCopier(text).copy()) return copied;
  auto writer = write_compact(text);
  if (!writer) return std::nullopt;
  return std::move(writer->out());
}

}  // namespace noteloom
