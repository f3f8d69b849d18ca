// The floor of an unchanged local scan, shared by bench/scan and bench/pass: the same listing
// calls as the scan, a status read of every entry that is not a folder, folders entered without
// following links; then every record in one query. Exits the benchmark on any failure.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_ops.h"
#include "sync/state/sync_state.h"

namespace noteloom::bench {

// Returns how many entries were statted plus how many records were read.
inline std::size_t scan_floor_walk(const std::filesystem::path& root, sync::SyncState& state) {
  const auto check = [](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what);
      std::exit(1);
    }
  };
  auto& ops = platform::real_file_ops();
  std::size_t statted = 0;
  std::function<void(int)> walk = [&](int fd) {
    std::vector<std::string> folders;
    check(ops.list_directory(fd,
                             [&](std::string_view name, unsigned char type) {
                               if (type == DT_DIR) {
                                 folders.emplace_back(name);
                                 return;
                               }
                               check(ops.status_at(fd, std::filesystem::path(name)).ok(), "floor status");
                               ++statted;
                             })
              .ok(),
          "floor listing");
    for (const std::string& folder : folders) {
      auto sub = ops.open_directory_at(fd, folder, false);
      check(sub.ok(), "floor open");
      walk(sub->get());
    }
  };
  auto top = ops.open_directory_at(AT_FDCWD, root, true);
  check(top.ok(), "floor open vault");
  walk(top->get());
  auto records = state.all_records();
  check(records.ok(), "floor records");
  return statted + records->size();
}

}  // namespace noteloom::bench
