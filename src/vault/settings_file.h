// The per-vault settings file "_meta/settings.json". The web UI owns its keys; the back end never
// parses it and hands the text over and back byte for byte.
#pragma once

#include <filesystem>
#include <string>

#include "lib/result.h"
#include "platform/file_ops.h"

namespace noteloom::vault {

// The file's text unchanged, or "{}" when it does not exist. Errors: the system's text (text that
// is not UTF-8 included).
Result<std::string> read_settings(const std::filesystem::path& vault);

// Replaces the file atomically with `settings_json` exactly as received (not validated), creating
// "_meta" when needed. A failure leaves the old file whole.
Status<> write_settings(const std::filesystem::path& vault, const std::string& settings_json,
                        platform::FileOps& ops = platform::default_file_ops());

}  // namespace noteloom::vault
