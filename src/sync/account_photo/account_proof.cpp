/*
 * Copies the stored sign-in once and later reloads it to compare with that copy, so a sign-out or
 * a new sign-in shows up as a mismatch.
 */
#include "sync/account_photo/account_proof.h"

namespace noteloom::sync::account_photo {

SyncError account_changed() { return SyncError::auth("The account changed. Reopen the photo editor."); }

SyncResult<std::optional<AccountProof>> AccountProof::take(const std::optional<std::string>& expected_owner) {
  auto stored = keychain::load_connection();
  if (!stored) return stored.failure();
  if (!*stored) return std::optional<AccountProof>();
  auto& [token, connection] = **stored;
  // An empty expected owner is refused outright, so it cannot match a stored user id that is empty
  // too.
  if (expected_owner && (expected_owner->empty() || *expected_owner != connection.user_id)) {
    return fail(account_changed());
  }
  return std::optional<AccountProof>(AccountProof(std::move(token), std::move(connection)));
}

Status<SyncError> AccountProof::check() const {
  auto stored = keychain::load_connection();
  if (!stored) return stored.failure();
  // A new token for the same user also counts as a change.
  if (!*stored || (*stored)->first != token_ || (*stored)->second != connection_)
    return fail(account_changed());
  return Unit{};
}

SyncResult<ApiClient> AccountProof::client() const {
  return ApiClient::create(connection_.api_base_url, token_);
}

}  // namespace noteloom::sync::account_photo
