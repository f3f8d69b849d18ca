// The fake documents service's records and the helpers its route files share: the stored shape of
// a document with its revisions, sharing roles and review annotations, and the JSON the service
// answers for them. Callers hold the service's lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_cloud/fake_cloud.h"

namespace noteloom::testing::documents {

struct Revision {
  std::string id;
  std::int64_t number = 0;
  std::string content;
  Json metadata;
  std::string content_hash;
  std::string created_at;
  std::string reason;           // why the revision exists: "enrolled", "edit", "restore:<n>", ...
  Json extra = Json::object();  // manifest, assetsStale and path, where the revision has them
};

// An anchor as stored: {revisionId, from, to, quote}, `from` and `to` counted in UTF-16 code units
// of that revision's content, as the web UI counts them.
struct Comment {
  std::string id;
  std::string actor_id;
  std::string created_at;
  Json anchor;
  std::string body;
  bool resolved = false;
};

struct Suggestion {
  std::string id;
  std::string actor_id;
  std::string created_at;
  Json anchor;
  std::string replacement;
  std::string base_revision;
  std::string status = "pending";  // "pending", "accepted" or "rejected"
};

struct Document {
  std::string id;
  std::string owner_id;
  std::string path;
  std::vector<Revision> revisions;  // oldest first, never empty
  std::optional<std::string> trashed_at;
  std::int64_t trash_order = 0;  // breaks ties between documents trashed in the same second
  std::string created_at;
  std::string updated_at;
  std::map<std::string, std::string> roles;     // by account id; the owner's is "owner"
  std::map<std::string, FakeResponse> replies;  // by "<operation> <idempotency key>"
  std::vector<Comment> comments;                // oldest first
  std::vector<Suggestion> suggestions;          // oldest first

  const Revision& current() const { return revisions.back(); }
};

// An account as the sharing routes show it.
struct AccountCard {
  std::string id;
  std::string email;
  std::string name;
  std::optional<std::string> username;
};

// A version 4 UUID in lower case.
std::string new_uuid();
std::string lower(std::string text);

FakeResponse error(int status, std::string text, std::string code);
FakeResponse not_found();
// 400 INVALID_BODY with `text`.
FakeResponse invalid_body(std::string text);

bool is_text(const Json& body, const char* key);
bool is_text_or_null(const Json& body, const char* key);

Json revision_json(const Document& document, const Revision& revision);
// {document, role, revision}: the document with its current revision.
Json document_json(const Document& document, const std::string& role);
void append_revision(Document& document, std::string content, Json metadata, std::string reason);

// The byte range of `text` that the UTF-16 range [from, to) covers; nullopt when a bound lies past
// the end or inside a character.
struct ByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};
std::optional<ByteRange> utf16_range(std::string_view text, std::int64_t from, std::int64_t to);

// A change under an idempotency key (the body's text `idempotencyKey`): a key the document has
// accepted before for `operation` answers the first answer again; only a successful answer is kept.
template <typename Change>
FakeResponse once(Document& document, const std::string& operation, const Json& body, Change&& change) {
  const std::string key = operation + " " + body["idempotencyKey"].get<std::string>();
  if (auto seen = document.replies.find(key); seen != document.replies.end()) return seen->second;
  FakeResponse response = change();
  if (response.status / 100 == 2) document.replies[key] = response;
  return response;
}

}  // namespace noteloom::testing::documents
