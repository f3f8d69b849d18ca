// The updater: checks the release feed, downloads and verifies the signed package, installs it.
//
//   Updater updater(options);
//   auto release = updater.check(20s);                  // nothing when NoteLoom is current
//   auto package = updater.download(**release, 120s, progress);   // verified, or refused
//   auto installed = updater.install(*package);
//
// A package is accepted only when its minisign signature verifies against the configured key,
// including the global signature over the trusted comment, and (with requireSignedVersion) the
// trusted comment names the announced version. Because check() offers only versions newer than
// the running one, a package signed for an older release cannot be installed. Every refusal
// happens before the installed executable is touched.
//
// Thread-safety: an Updater is immutable; its calls block and may run on any thread but the
// main one, concurrently.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"
#include "platform/updater/release_feed.h"
#include "platform/updater/semantic_version.h"

namespace noteloom::platform::updater {

struct UpdaterOptions {
  UpdaterSettings settings;
  SemanticVersion running_version;
  std::string platform = platform_key();
  // The executable that install() replaces; empty: the running executable, as it was named when
  // the updater was made (after an install, /proc/self/exe names the replaced file).
  std::filesystem::path install_target;
};

// A downloaded package whose signature and signed version were verified. Only download() makes
// one, so install() never sees unverified bytes.
class VerifiedPackage {
 public:
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  const std::string& version() const { return version_; }

 private:
  friend class Updater;
  VerifiedPackage(std::vector<std::uint8_t> bytes, std::string version)
      : bytes_(std::move(bytes)), version_(std::move(version)) {}
  std::vector<std::uint8_t> bytes_;
  std::string version_;
};

struct DownloadProgress {
  std::function<void(std::optional<std::uint64_t> total)> on_start;
  std::function<void(std::size_t chunk)> on_chunk;
};

class Updater {
 public:
  explicit Updater(UpdaterOptions options);

  // Fetches the feed from the configured endpoint; the release when it is newer than the
  // running version, nothing otherwise.
  Result<std::optional<Release>> check(std::chrono::milliseconds timeout) const;

  // Downloads the release's package, reporting progress, and verifies it.
  Result<VerifiedPackage> download(const Release& release, std::chrono::milliseconds timeout,
                                   const DownloadProgress& progress) const;

  // Replaces the installed executable with the package's. Returns the path replaced.
  Result<std::filesystem::path> install(const VerifiedPackage& package) const;

  // Whether install() replaces the running executable (no install target was given).
  bool replaces_running_executable() const { return replaces_running_; }

  const SemanticVersion& running_version() const { return options_.running_version; }

 private:
  UpdaterOptions options_;
  bool replaces_running_ = false;
};

}  // namespace noteloom::platform::updater
