// GET /documents/trash?limit=&cursor=: the caller's own documents in the Trash, newest trashed
// first, a page at a time.
#pragma once

#include <map>
#include <string>

#include "fake_cloud/document_records.h"

namespace noteloom::testing::documents {

// {documents: [{document, revision}], nextCursor}: at most `limit` (1 to 100, default 25) documents
// the caller owns that are in the Trash, ordered by trashedAt and then by the order they were
// trashed, newest first, starting after `cursor`; nextCursor is an opaque text of letters and
// digits while more remain, else null. 400 for a bad limit or cursor.
FakeResponse trash_listing(const std::map<std::string, Document>& documents, const std::string& user_id,
                           const FakeRequest& request);

}  // namespace noteloom::testing::documents
