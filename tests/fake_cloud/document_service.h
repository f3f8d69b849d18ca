// The fake cloud's documents service: documents with numbered revisions, the Trash, revision
// assets, sharing grants, review comments and suggestions, print previews, and hooks that hold or
// fail the next matching request.
//
//   POST /documents/resolve {path}               the caller's document at that page path
//   GET  /documents/<id>                         the document
//   PUT  /documents/<id> {baseRevision, idempotencyKey, content, metadata}
//                                                a new revision; 409 CONFLICT unless baseRevision
//                                                is the current revision's id
//   POST /documents/<id>/trash   {baseRevision, idempotencyKey}
//   POST /documents/<id>/restore {baseRevision, idempotencyKey, revisionId}
//                                                of a trashed document, the receipt: the document
//                                                with `trashedAt` set (or null) and its current
//                                                revision, unchanged (revisionId must be that
//                                                revision); of a document outside the Trash, the
//                                                restore of the earlier version `revisionId` as a
//                                                new revision (document_history.h)
//   GET  /documents/<id>/revisions[?before=N]    the versions in pages of 100 (document_history.h)
//   GET  /documents/<id>/revisions/<revisionId>  {revision}
//   *    /documents/<id>/grants[/<actor>]        sharing (document_sharing.h)
//   *    /documents/<id>/annotations, /comments[/<commentId>], /suggestions[/<id>/review]
//                                                review (document_review.h)
//   GET  /documents/trash?limit=&cursor=         the caller's trashed documents (trash_listing.h)
//   POST /documents/<id>/copy    {baseRevision, idempotencyKey, path}
//   POST /documents/<id>/move    {baseRevision, idempotencyKey, path}
//                                                the receipt: for a copy a new document of the
//                                                caller at `path` whose revision 1 carries the
//                                                source revision's content, contentHash,
//                                                manifest and assetsStale; for a move the same
//                                                document at `path` with a new revision carrying
//                                                the same. The revision's `path` is the
//                                                destination and its metadata the source's with
//                                                `rich` pointed at the new document and revision
//                                                (a copy's without comments). Owner only (403);
//                                                409 CONFLICT unless baseRevision is current,
//                                                409 DOCUMENT_TRASHED for a trashed source.
//   GET  /documents/<id>/revisions/<revisionId>/assets/<hash>
//                                                the asset's bytes with its content type
//   POST /documents/exports/preview {requestId, path, sourceHash}
//                                                {html, filename}: the caller's document at `path`
//                                                outside the Trash (else its vault page) as plain
//                                                HTML paragraphs, and "<title>.pdf" (the first "# "
//                                                heading, else the file name); 409 CONFLICT unless
//                                                sourceHash is the content's SHA-256;
//                                                script_export_preview() changes the answer
//
// A document answer is {"document": {id, ownerId, path, revisionId, trashedAt, createdAt,
// updatedAt}, "role", "revision": {id, number, documentId, content, metadata, contentHash,
// createdAt, and `manifest`, `assetsStale` and `path` where the revision has them}}; `content`
// and `metadata` are echoed exactly as saved and `contentHash` is the lower-case SHA-256 of the
// content's bytes. A save, Trash, copy or move request whose idempotency key the document has
// accepted before answers that first answer again and changes nothing.
//
// Every route needs a device token (else 401); a document the caller's account cannot see answers
// 404 NOT_FOUND. A page seeded with a document_id creates (or, for a known id, saves a revision of)
// that document; saving a document does not change the vault page. Scripted replies
// (proxy_routes.h) and FakeCloud::on() routes take precedence over this service.
//
// Hooks: hold_next() and fail_next() act on the next request whose method matches ("*" matches
// any) and whose path (no query), either whole ("/documents/<id>") or below "/documents"
// ("/<id>"), matches the ECMAScript regular expression. Hooks are tried in the order they were
// added. A held request is answered when released, with the state of that moment; meanwhile the
// server answers other requests. tamper_next() lets the next matching request take effect and
// changes one member of its answer, so that tests can hand the client a receipt that lies.
//
// Threading: every member may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_cloud/fake_cloud.h"

namespace noteloom::testing {

class CloudState;
struct FakeRoute;

struct FakeDocument {
  std::string id;  // UUID text; a fresh one when empty
  std::string path;
  std::string content;
  Json metadata = Json::object();
  std::string owner_email;     // the account the document is added for when empty
  std::string role = "owner";  // the adding account's role when the owner is another account
  std::optional<std::string> trashed_at;
  Json manifest = nullptr;      // the first revision's `manifest`; not answered when null
  Json assets_stale = nullptr;  // the first revision's `assetsStale`; not answered when null
};

// A change of one member of an answer's JSON body: the member at `pointer` (a JSON pointer such
// as "/revision/number") set to `value`, or removed when `value` is empty.
struct FakeTamper {
  std::string pointer;
  std::optional<Json> value;
};

// A review comment or suggested edit seeded on a document, anchored to a revision (the current
// one when `revision_id` is empty) at the UTF-16 range [from, to) of its content; `quote` defaults
// to the text of that range.
struct FakeComment {
  std::string author_email;
  std::string body;
  std::string revision_id;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::optional<std::string> quote;
  bool resolved = false;
};

struct FakeSuggestion {
  std::string author_email;
  std::string replacement;
  std::string revision_id;  // also the suggestion's base revision
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::optional<std::string> quote;
  std::string status = "pending";
};

// How POST /documents/exports/preview answers instead of its plain rendering of the source.
struct FakeExportPreview {
  std::optional<std::string> html;  // this HTML instead of the rendered one
  std::size_t html_size = 0;        // when larger, the HTML grown to this many bytes by filler
  bool omit_html = false;           // an answer without `html`
  std::optional<Json> filename;     // this `filename` member (any JSON) instead of "<title>.pdf"
  bool omit_filename = false;       // an answer without `filename`
  std::chrono::milliseconds delay{0};
  std::optional<int> times;  // the next `times` previews; every later one when absent
};

struct FakeAsset {
  std::string bytes;
  std::string content_type = "image/png";  // no Content-Type header when empty
  std::string hash;                        // the address; the bytes' SHA-256 when empty
};

class FakeDocuments {
 public:
  // A request held by hold_next(). Copies share one hold.
  class Hold {
   public:
    // True once the request arrived; false when `timeout` passed first.
    bool wait_arrived(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool arrived() const;
    // Lets the request answer (now, or on arrival when it has not come yet). Idempotent.
    void release() const;

    struct State;
    explicit Hold(std::shared_ptr<State> state) : state_(std::move(state)) {}

   private:
    std::shared_ptr<State> state_;
  };

  explicit FakeDocuments(CloudState& state);
  ~FakeDocuments();
  FakeDocuments(const FakeDocuments&) = delete;
  FakeDocuments& operator=(const FakeDocuments&) = delete;

  // Seeds a document visible to the account `email` (its owner unless `owner_email` names another
  // account); returns the document as GET answers it to that account. A known id throws.
  Json add(std::string_view email, FakeDocument document);
  // A new revision saved by the owner, as an edit made elsewhere; returns the document.
  Json save(const std::string& id, std::string content, Json metadata = Json::object(),
            std::string reason = "legacy-write");
  // Gives the account `email` a role ("reader", "commenter" or "editor") on the document.
  void grant(const std::string& id, std::string_view email, const std::string& role);
  // Seeds a comment or suggested edit; returns it as GET /documents/<id>/annotations shows it.
  Json add_comment(const std::string& id, const FakeComment& comment);
  Json add_suggestion(const std::string& id, const FakeSuggestion& suggestion);
  // Stores an asset of a revision (document and revision must exist); returns its hash.
  std::string add_asset(const std::string& id, const std::string& revision_id, FakeAsset asset);

  // The document as GET answers it to its owner; throws std::invalid_argument for an unknown id.
  Json get(const std::string& id) const;
  // Every revision of the document, oldest first.
  Json revisions(const std::string& id) const;
  // {comments, suggestions} as GET /documents/<id>/annotations answers them.
  Json annotations(const std::string& id) const;
  // Every account's role on the document, by account id (the owner's is "owner").
  Json roles(const std::string& id) const;

  Hold hold_next(std::string method, std::string path_regex);
  // The fault's `times` defaults to 1 here; a fault with a status replaces the answer and leaves
  // the state alone, one without changes the service's own answer (e.g. a malformed body, or a
  // connection lost after a save took effect). `close_without_reply` sends the answer's head and
  // then closes, so that the client cannot take the drop for a stale kept-alive connection and
  // quietly send the request again.
  void fail_next(std::string method, std::string path_regex, FakeFault fault);
  // The next matching request is answered by the service as usual (its change takes effect and
  // an idempotent repeat answers the true answer), but this answer is sent with `tamper` applied.
  void tamper_next(std::string method, std::string path_regex, FakeTamper tamper);

  // Later previews answer as `script` says, replacing any earlier script.
  void script_export_preview(FakeExportPreview script);

  // Forgets every document, asset, hook and script; a held request is answered 503 RESET.
  void reset();

  // For the owner of the page with a document_id (cloud_state.cpp).
  void seed_from_page(const std::string& user_id, const FakePage& page);
  // The answer to a request below "/documents" that no scripted reply took; `request` holds the
  // path relative to "/documents".
  FakeResponse answer(const FakeRequest& request);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace noteloom::testing
