// Reading one page for the web UI, downloading it first when it is a cloud placeholder.
//
// The only vault operation that starts a download: it runs the placeholder download program once
// (platform/placeholder.h), then checks the page's status up to 20 times, 250 ms apart, and gives
// up with a plain sentence when the contents are still not local. Runs on the blocking pool and
// may hold one of its threads for the program's run plus about 5 seconds. No locks; concurrent
// reads of the same placeholder each run the program.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "lib/result.h"
#include "vault/vault_records.h"

namespace noteloom::vault {

// How long a read waits for a placeholder to become local after the download program ends.
struct PlaceholderWait {
  int status_reads = 20;
  std::chrono::milliseconds interval{250};
};

// The page at vault/`page` with its text and parsed header; `path` is `page` exactly as passed.
// Errors, each beginning "Failed to read file: ": a refused path (absolute or with ".."), "file
// does not exist", "path is not a file", the placeholder and time-out sentences, or the system's
// text ("stream did not contain valid UTF-8" for text that is not UTF-8).
Result<PageContent> read_page_blocking(const std::filesystem::path& vault, std::string_view page,
                                       const PlaceholderWait& wait = {});

}  // namespace noteloom::vault
