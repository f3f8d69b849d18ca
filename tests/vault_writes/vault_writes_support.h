// Shared fixture of the guarded-write tests: a vault, a private data folder (so the user's own
// stored connection is never read) and a journal row that protects a page.
#pragma once

#include <fcntl.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_ops.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/journal_test_support.h"

namespace noteloom::vault::testing {

namespace fs = std::filesystem;

using noteloom::testing::names_in;
using noteloom::testing::read_text;

class WritesTest : public ::testing::Test {
 public:
  void SetUp() override { ::setenv("NOTELOOM_DATA_DIR", data_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("NOTELOOM_DATA_DIR"); }

  const fs::path& vault() const { return vault_.path(); }

  fs::path put(const std::string& relative, const std::string& content = "body") const {
    const fs::path path = vault() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  void folder(const std::string& relative) const { fs::create_directories(vault() / relative); }
  std::string read(const std::string& relative) const { return read_text(vault() / relative); }
  bool exists(const std::string& relative) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(vault() / relative, ec));
  }

  // Gives `relative` a journal row, so the guard protects it and every folder above it.
  void protect(const std::string& relative) const {
    auto connection = sync::document_bundles::db(vault());
    ASSERT_TRUE(connection.ok());
    ASSERT_TRUE(sync::document_bundles::persist(*connection,
                                                sync::document_bundles::testing_support::bundle(relative))
                    .ok());
  }

  noteloom::testing::TempDir vault_{"writes-vault"};
  noteloom::testing::TempDir data_{"writes-data"};
};

// The real file system with one call replaced by a failure.
class FailingRename : public platform::RealFileOps {
 public:
  Status<> rename_no_replace(const fs::path&, const fs::path&) override {
    return fail(std::string("Input/output error (os error 5)"));
  }
};

// Hands out a descriptor of /dev/null instead of creating the file: opened read-only a write
// fails ("Bad file descriptor"); opened for writing the flush fails ("Invalid argument").
class DevNullCreate : public platform::RealFileOps {
 public:
  explicit DevNullCreate(int flags) : flags_(flags) {}
  Result<platform::UniqueFd> create_exclusive(const fs::path&, mode_t) override {
    return platform::UniqueFd(::open("/dev/null", flags_ | O_CLOEXEC));
  }

 private:
  int flags_;
};

}  // namespace noteloom::vault::testing
