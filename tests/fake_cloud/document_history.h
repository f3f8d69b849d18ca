// A document's saved versions: the list in pages of 100, one version whole, and the restore of an
// earlier version as a new revision.
#pragma once

#include <string>

#include "fake_cloud/document_records.h"

namespace noteloom::testing::documents {

// GET /<id>/revisions[?before=N]: {revisions: [{id, number, reason, created_at}]}, newest first, at
// most 100, only those numbered below N when `before` is given. Owners and editors only (403).
FakeResponse revision_list(const Document& document, const std::string& role, const FakeRequest& request);

// GET /<id>/revisions/<revisionId>: {revision}, shaped as a document answer's. Owners and editors only.
FakeResponse revision_read(const Document& document, const std::string& role, const std::string& revision_id);

// The restore of an earlier version of a document outside the Trash, for its owner: a new revision
// with that version's content, metadata, manifest and assetsStale and the reason "restore:<number>";
// 409 CONFLICT unless the body's baseRevision is the current revision, 404 for an unknown revisionId,
// 409 NOT_TRASHED when revisionId is the current revision (a Trash restore of a document already
// out of the Trash).
FakeResponse version_restore(Document& document, const Json& body);

}  // namespace noteloom::testing::documents
