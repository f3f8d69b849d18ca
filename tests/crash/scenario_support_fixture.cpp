#include "crash/scenario_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <system_error>

#include "support/file_text.h"

namespace noteloom::testing {

namespace fs = std::filesystem;

std::string random_uuid(std::mt19937_64& rng) {
  const std::uint64_t high = (rng() & ~0xf000ull) | 0x4000ull;
  const std::uint64_t low = (rng() & ~(3ull << 62)) | (2ull << 62);
  char text[37];
  std::snprintf(
      text, sizeof text, "%08llx-%04llx-%04llx-%04llx-%012llx", static_cast<unsigned long long>(high >> 32),
      static_cast<unsigned long long>((high >> 16) & 0xffff), static_cast<unsigned long long>(high & 0xffff),
      static_cast<unsigned long long>(low >> 48), static_cast<unsigned long long>(low & 0xffffffffffffull));
  return text;
}

std::optional<std::string> file_bytes(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
  return read_text(path);
}

bool resume_or_sign_in(const BridgeClient& client, const ScenarioAccount& account, std::string_view who) {
  const BridgeReply resumed = client.call("sync_resume", {{"vaultPath", account.vault.string()}});
  if (resumed.outcome == BridgeReply::kLost) return false;
  if (resumed.outcome == BridgeReply::kError) {
    ADD_FAILURE() << who << ": sync_resume failed after a restart: " << resumed.text;
    return false;
  }
  if (resumed.value == Json(true)) return true;
  const BridgeReply connected = client.call("sync_connect", {{"vaultPath", account.vault.string()},
                                                             {"email", account.email},
                                                             {"password", account.password},
                                                             {"deviceName", "Crash desk"},
                                                             {"apiBaseUrl", account.api_base_url}});
  if (connected.outcome == BridgeReply::kError)
    ADD_FAILURE() << who << ": sync_connect failed: " << connected.text;
  return connected.outcome == BridgeReply::kOk;
}

}  // namespace noteloom::testing
