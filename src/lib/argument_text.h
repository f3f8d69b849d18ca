// The argument object of one IPC call kept as compact JSON text instead of a tree.
//
// A rich save sends a companion snapshot of thousands of small objects that the command only
// checks and stores as text. Building a tree of them, writing it out again and freeing it cost
// more than the save itself, so a command may take its arguments as text: the IPC front end
// reads the call's body once, with a SAX reader, straight into the compact form of compact_json.h
// (no white space, object members in ascending byte order of their keys with the last of a
// repeated key kept, strings escaped only where the writer escapes, numbers as the serialiser
// writes them), and the command reads member by member from that text. A body that is compact in
// all but member order, as JSON.stringify writes it, is copied with its members sorted instead.
//
//   auto args = ArgumentText::read(body);          // none: parse with parse_ipc_json instead
//   std::optional<std::string_view> metadata = args->member("metadata");
//
// The reader takes a text only when parse_ipc_json would take it too and give the same value
// (one JSON object within kJsonDepthLimit levels); it gives up on everything else, well-formed or
// not (a byte-order mark, integers past 64 bits, a NUL byte), and the caller then parses the text
// as before, so every refusal and its wording stay parse_ipc_json's. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace noteloom {

class ArgumentText {
 public:
  // The object in `text`, or none when the reader does not take it (see above).
  static std::optional<ArgumentText> read(std::string_view text);

  // The compact text of the value of member `key`, or none when there is no such member.
  std::optional<std::string_view> member(std::string_view key) const;

  // The whole object's compact text.
  const std::string& compact() const { return compact_; }

 private:
  struct Member {
    std::string key;
    std::size_t begin;  // of the value, in compact_
    std::size_t end;
  };

  std::string compact_;
  std::vector<Member> members_;  // in key order
};

// The compact text of the one JSON value in `text`, as append_compact_json writes the value that
// parse_ipc_json gives (unpacked); none when the reader does not take it, as for ArgumentText.
std::optional<std::string> compact_json_text(std::string_view text);

}  // namespace noteloom
