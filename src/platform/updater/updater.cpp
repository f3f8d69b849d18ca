/*
 * Carries an update through three separate steps: check() finds a newer release, download()
 * fetches its package and proves it genuine, and install() writes it over the target. The caller
 * holds what passes between them, a Release and then a VerifiedPackage, while the Updater itself
 * keeps only the options fixed in its constructor.
 */
#include "platform/updater/updater.h"

#include <span>

#include "platform/updater/minisign.h"
#include "platform/updater/package_install.h"
#include "platform/updater/update_fetch.h"

namespace noteloom::platform::updater {

Updater::Updater(UpdaterOptions options) : options_(std::move(options)) {
  if (options_.install_target.empty()) {
    replaces_running_ = true;
    std::error_code ec;
    // If the link cannot be read, the path stays empty and the constructor still succeeds;
    // install() is what reports it.
    options_.install_target = std::filesystem::read_symlink("/proc/self/exe", ec);
  }
}

Result<std::optional<Release>> Updater::check(std::chrono::milliseconds timeout) const {
  if (options_.settings.endpoints.empty()) return fail("No update endpoint is configured.");
  // The first endpoint that answers with a usable release decides; the others are fallbacks.
  std::string last_error;
  // Every address is checked before the first request, so one refused endpoint fails the whole
  // check, even if an earlier one would have answered.
  for (const auto& endpoint : options_.settings.endpoints) {
    if (auto secure = check_transport(endpoint, kInsecureEndpointText); !secure) return secure.failure();
  }
  for (const auto& endpoint : options_.settings.endpoints) {
    FetchRequest request;
    request.url = endpoint;
    request.what = "the release feed";
    request.accept = "application/json";
    request.timeout = timeout;
    auto body = fetch(request);
    if (!body) {
      last_error = body.error();
      continue;
    }
    auto release = parse_release(*body, options_.platform);
    if (!release) {
      last_error = release.error();
      continue;
    }
    // A usable answer ends the search even when it offers nothing newer; later endpoints are asked
    // only after a failed fetch or an unreadable feed.
    if (!is_newer(*release, options_.running_version)) return std::optional<Release>();
    return std::optional<Release>(std::move(*release));
  }
  // With several failing endpoints, only the error of the last one is reported.
  return fail(last_error);
}

Result<VerifiedPackage> Updater::download(const Release& release, std::chrono::milliseconds timeout,
                                          const DownloadProgress& progress) const {
  // Key, signature and address are examined before the fetch, so a malformed one costs no
  // download.
  auto key = MinisignPublicKey::from_base64_file(options_.settings.pubkey);
  if (!key) return key.failure();
  auto signature = MinisignSignature::from_base64_file(release.signature);
  if (!signature) return signature.failure();
  if (auto secure = check_transport(release.url,
                                    "The update package's address must use a secure protocol like `https`.");
      !secure) {
    return secure.failure();
  }

  FetchRequest request;
  request.url = release.url;
  request.what = "the update package";
  request.accept = "application/octet-stream";
  request.timeout = timeout;
  request.on_start = progress.on_start;
  request.on_chunk = progress.on_chunk;
  auto body = fetch(request);
  if (!body) return body.failure();

  std::vector<std::uint8_t> bytes(body->begin(), body->end());
  body->clear();
  // Verification reads the same vector that later moves into the VerifiedPackage, so the bytes
  // installed are the bytes checked. The trusted comment it returns is consulted only after it
  // succeeds.
  auto comment = verify_minisign(*key, *signature, bytes);
  if (!comment) return comment.failure();
  if (options_.settings.require_signed_version) {
    if (auto same = check_signed_version(*comment, release.announced_version); !same) return same.failure();
  }
  return VerifiedPackage(std::move(bytes), release.version.to_string());
}

Result<std::filesystem::path> Updater::install(const VerifiedPackage& package) const {
  const std::filesystem::path& target = options_.install_target;
  if (target.empty())
    return fail("The update cannot be installed: the running NoteLoom executable cannot be located.");
  if (auto installed = install_package(package.bytes(), target); !installed) return installed.failure();
  return target;
}

}  // namespace noteloom::platform::updater
