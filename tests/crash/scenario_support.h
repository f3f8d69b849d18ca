// What the crash scenarios of the journal's commands share: idempotency keys, reads of what a kill
// left on disk, and the bridge's sign-in after each restart.
#pragma once

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "crash/bridge_client.h"

namespace noteloom::testing {

// A random version-4 UUID, as the web UI mints idempotency keys.
std::string random_uuid(std::mt19937_64& rng);

// The file's bytes, or none when there is no regular file (a link is not followed).
std::optional<std::string> file_bytes(const std::filesystem::path& path);

struct ScenarioAccount {
  std::filesystem::path vault;
  std::string email, password, api_base_url;
};

// Resumes the bridge's session on the vault after a restart or, where it has none (the first round,
// or a kill during sign-in), signs in and links the vault. False when the bridge was lost or a call
// failed; a failure is reported as a test failure that starts with `who` (which run it was).
bool resume_or_sign_in(const BridgeClient& client, const ScenarioAccount& account, std::string_view who);

}  // namespace noteloom::testing
