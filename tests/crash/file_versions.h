// What one file may hold after its writer was killed, and a verdict on what it does hold.
//
// Writes to a file go one at a time, so after a kill the file must hold exactly the content of
// the last acknowledged write (or still be absent when none was), or exactly the content of the
// one write that was in flight. Anything else is damage, named by its kind so a run can count
// empty files apart from truncated ones apart from mixtures.
//
//   TrackedFile page{"notes/a.md"};
//   page.in_flight = new_text;              // before sending
//   page.acknowledge();                     // on an ok reply
//   Verdict v = judge(page, read_file(...)); // after the restart
//   page.settle(on_disk);                   // start the next round from what is there
#pragma once

#include <optional>
#include <string>

namespace noteloom::testing {

struct TrackedFile {
  std::string path;                        // vault-relative
  std::optional<std::string> settled{};    // the acknowledged content; none: no file
  std::optional<std::string> in_flight{};  // the content of a write sent and not answered

  void acknowledge() {
    settled = std::move(in_flight);
    in_flight.reset();
  }
  void settle(std::optional<std::string> on_disk) {
    settled = std::move(on_disk);
    in_flight.reset();
  }
};

struct Verdict {
  enum Kind {
    kSettled,    // the acknowledged content, or still absent
    kInFlight,   // the unanswered write landed whole
    kLostWrite,  // absent although a write was acknowledged
    kEmpty,      // empty, and no write of empty content is a candidate
    kTruncated,  // a proper prefix of a candidate
    kMixed,      // anything else
  };
  Kind kind;
  std::string description;  // for a failure message: what the file holds against what it may

  bool intact() const { return kind == kSettled || kind == kInFlight; }
};

// `on_disk`: the file's bytes, or none when it does not exist.
Verdict judge(const TrackedFile& file, const std::optional<std::string>& on_disk);

// "truncated", "mixed", ...: the kind's name in a summary.
const char* kind_name(Verdict::Kind kind);

}  // namespace noteloom::testing
