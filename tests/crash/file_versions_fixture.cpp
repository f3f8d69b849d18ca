/*
 * Compares the bytes found after a kill with the two contents a tracked file may hold, and words
 * any mismatch for a failure message. The checks in judge run from exact matches to looser ones
 * and the first hit decides, so their order is part of the result. The helpers above it accept an
 * absent content or find the byte to report.
 */
#include "crash/file_versions.h"

#include <algorithm>

namespace noteloom::testing {
namespace {

std::string sized(const std::optional<std::string>& content) {
  return content ? std::to_string(content->size()) + " bytes" : "no file";
}

bool proper_prefix(const std::string& part, const std::optional<std::string>& whole) {
  return whole && part.size() < whole->size() && whole->compare(0, part.size(), part) == 0;
}

// Where `text` first differs from `other`.
std::size_t first_difference(const std::string& text, const std::string& other) {
  // When one text is the start of the other, the result is the shorter length: "new content"
  // against "new" gives 3.
  const auto n = std::min(text.size(), other.size());
  return static_cast<std::size_t>(
      std::mismatch(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), other.begin()).first -
      text.begin());
}

}  // namespace

Verdict judge(const TrackedFile& file, const std::optional<std::string>& on_disk) {
  if (on_disk == file.settled) return {Verdict::kSettled, {}};
  // Without the first test, a vanished file with nothing in flight would compare none with none
  // and pass as intact.
  if (file.in_flight && on_disk == file.in_flight) return {Verdict::kInFlight, {}};

  const std::string may = "; it may hold the acknowledged content (" + sized(file.settled) + ")" +
                          (file.in_flight ? " or the write in flight (" + sized(file.in_flight) + ")" : "");
  if (!on_disk) return {Verdict::kLostWrite, file.path + " is missing" + may};
  const std::string holds = file.path + " holds " + sized(on_disk);
  // Must precede the prefix checks, since an empty text is a proper prefix of any non-empty one.
  if (on_disk->empty()) return {Verdict::kEmpty, holds + may};
  if (proper_prefix(*on_disk, file.in_flight)) {
    return {Verdict::kTruncated, holds + ", the start of the write in flight" + may};
  }
  if (proper_prefix(*on_disk, file.settled)) {
    return {Verdict::kTruncated, holds + ", the start of the acknowledged content" + may};
  }
  std::string where;
  if (file.settled)
    where += ", differing from the acknowledged content at byte " +
             std::to_string(first_difference(*on_disk, *file.settled));
  if (file.in_flight)
    where +=
        ", from the write in flight at byte " + std::to_string(first_difference(*on_disk, *file.in_flight));
  return {Verdict::kMixed, holds + where + may};
}

const char* kind_name(Verdict::Kind kind) {
  switch (kind) {
    case Verdict::kSettled:
      return "acknowledged";
    case Verdict::kInFlight:
      return "in flight";
    case Verdict::kLostWrite:
      return "missing";
    case Verdict::kEmpty:
      return "empty";
    case Verdict::kTruncated:
      return "truncated";
    case Verdict::kMixed:
      return "mixed";
  }
  return "unknown";
}

}  // namespace noteloom::testing
