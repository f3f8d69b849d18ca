// AccountProof: the stored sign-in as it was when a photo command started. The command compares
// the stored sign-in with it after every cloud answer, so that a reply is only ever built for the
// account the user started with, even when a sign-out or another sign-in happened meanwhile.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sync/api/api_client.h"
#include "sync/api/sync_error.h"
#include "sync/credentials/credential_store.h"

namespace noteloom::sync::account_photo {

class AccountProof {
 public:
  // Takes the snapshot. None when nothing is stored. With `expected_owner`, the stored account must
  // be that one (a non-empty, byte-equal user id), else Auth "The account changed. Reopen the photo
  // editor.".
  static SyncResult<std::optional<AccountProof>> take(const std::optional<std::string>& expected_owner);

  // The stored sign-in is still exactly the snapshot: same token and same five connection fields.
  Status<SyncError> check() const;

  // A client for the snapshot's service, carrying its token.
  SyncResult<ApiClient> client() const;

  const std::string& user_id() const { return connection_.user_id; }

 private:
  AccountProof(std::string token, keychain::ConnectionMetadata connection)
      : token_(std::move(token)), connection_(std::move(connection)) {}

  std::string token_;
  keychain::ConnectionMetadata connection_;
};

// The refusal of a command whose account changed under it.
SyncError account_changed();

}  // namespace noteloom::sync::account_photo
