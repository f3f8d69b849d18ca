// Enrolment: a page joins the journal from its cloud document.
//
// verify_enrollment_source() checks that the page file and the cloud's text both equal the text
// the rich editor shows; initialize() then writes the page's fresh record ("clean", version 0) from
// the resolved document (the reply of POST /documents/resolve or GET /documents/{id}). Enrolment
// never writes the page file, and a page that already has a record of the same account keeps it.
//
//   if (auto same = verify_enrollment_source(vault, path, shown, cloud_text); !same) return same.failure();
//   auto record = initialize(vault, actor, path, resolved);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "sync/api/sync_error.h"
#include "sync/document_bundles/document_bundle.h"

namespace noteloom::sync::document_bundles {

// The record of `path` for account `actor`: the existing one unchanged, else a fresh record built
// from `resolved` once it names a document of `actor` at `path` with the role "owner" whose
// revision text hashes like the page file. Holds WRITE_LOCK for its whole run (REQUIRES: the
// thread does not hold it); makes no network request; writes nothing when it refuses.
SyncResult<DocumentBundle> initialize(const std::filesystem::path& vault, std::string_view actor,
                                      std::string_view path, const Json& resolved);

// Nothing when the page file's bytes and `cloud` both equal `expected` byte for byte; otherwise
// the refusal that says which differs (the page first, then a missing cloud text). Takes no lock.
Status<SyncError> verify_enrollment_source(const std::filesystem::path& vault, std::string_view path,
                                           std::string_view expected,
                                           const std::optional<std::string>& cloud);

}  // namespace noteloom::sync::document_bundles
