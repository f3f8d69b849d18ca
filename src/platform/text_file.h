// Reading a small file whole as UTF-8 text.
//
// The error is the system's description with " (os error N)", or "stream did not contain valid
// UTF-8" when the bytes are not UTF-8. Thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace noteloom::platform {

enum class FollowLinks { kYes, kNo };

// With FollowLinks::kNo a symbolic link in the last component fails ("Too many levels of symbolic
// links (os error 40)") instead of being read through.
Result<std::string> read_text_file(const std::filesystem::path& path, FollowLinks follow = FollowLinks::kYes);

// `text` without ASCII white space at either end.
std::string_view trim_ascii_whitespace(std::string_view text);

}  // namespace noteloom::platform
