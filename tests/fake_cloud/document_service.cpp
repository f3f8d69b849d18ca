// The fake documents service: its state, its routes and the hooks laid over them. The state has a
// lock of its own, never held while the cloud state's lock is taken (authentication and seeding
// read the cloud state first), so the two cannot deadlock.
#include "fake_cloud/document_service.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <tuple>
#include <variant>

#include "fake_cloud/cloud_state.h"
#include "fake_cloud/document_history.h"
#include "fake_cloud/document_records.h"
#include "fake_cloud/document_review.h"
#include "fake_cloud/document_sharing.h"
#include "fake_cloud/export_preview.h"
#include "fake_cloud/trash_listing.h"

namespace noteloom::testing {
namespace {

using namespace documents;

// Requests arrive with paths relative to this prefix; it is put back to match hooks written
// against the whole path and is handed to the fault code.
constexpr std::string_view kPrefix = "/documents";

// Splits a path at its slashes after the leading one. "/a/b" gives {"a", "b"}, while an empty path
// or one without a leading slash gives no segments.
std::vector<std::string> segments(std::string_view path) {
  std::vector<std::string> out;
  if (path.empty() || path.front() != '/') return out;
  std::size_t start = 1;
  // The bound is inclusive so that a trailing slash yields an empty last segment: "/" gives {""}
  // and "/a/" gives {"a", ""}. Routes that count segments therefore do not take "/a/" for "/a".
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    out.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

// ---- Holds ----

struct FakeDocuments::Hold::State {
  // Guards the three flags and `finish`. Callbacks run after it is let go, because answering takes
  // the service's mutex, and reset() takes the two in the opposite order, service first.
  std::mutex mutex;
  std::condition_variable changed;
  bool arrived = false;
  bool released = false;
  bool dropped = false;
  // Parked on arrival and run once: with true on release (answer), with false on a drop (503).
  std::function<void(bool)> finish;

  // Parks `respond` until release; runs it at once when the hold was released before.
  void arrive(std::function<void(bool)> respond) {
    std::unique_lock lock(mutex);
    arrived = true;
    changed.notify_all();
    if (!released && !dropped) {
      finish = std::move(respond);
      return;
    }
    // A drop wins over a release: a request that arrives after both gets false and is answered
    // 503.
    const bool answer = !dropped;
    // Unlocked first because respond(true) takes the service's mutex. reset() holds that mutex
    // while drop() waits for this one, so keeping the lock here could deadlock the two threads.
    lock.unlock();
    respond(answer);
  }

  // Leaves `dropped` set, so a request that arrives later is refused at once instead of being
  // parked with nobody left to release it.
  void drop() {
    std::function<void(bool)> parked;
    {
      std::lock_guard lock(mutex);
      dropped = true;
      parked = std::move(finish);
      // A moved-from std::function has an unspecified value, so it is cleared explicitly. A later
      // release() then finds nothing to run, and the request is not answered twice.
      finish = nullptr;
    }
    if (parked) parked(false);
  }
};

bool FakeDocuments::Hold::wait_arrived(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  // The predicate is tested before waiting, so an arrival that came before this call returns true
  // at once, and a spurious wakeup does not end the wait.
  return state_->changed.wait_for(lock, timeout, [&] { return state_->arrived; });
}

bool FakeDocuments::Hold::arrived() const {
  std::lock_guard lock(state_->mutex);
  return state_->arrived;
}

void FakeDocuments::Hold::release() const {
  std::function<void(bool)> parked;
  {
    std::lock_guard lock(state_->mutex);
    // The flag stays set, so a release before the arrival is remembered and arrive() answers
    // without parking. A second release finds `finish` empty and does nothing.
    state_->released = true;
    parked = std::move(state_->finish);
    state_->finish = nullptr;
  }
  // Runs on the releasing thread with the hold's mutex free, so the answer is computed from the
  // documents as they are now, before release() returns.
  if (parked) parked(true);
}

// ---- State ----

struct FakeDocuments::Impl {
  // One scripted intervention. take_hook() picks it by method and path, and
  // FakeDocuments::answer() decides from the filled members which kind it is.
  struct Hook {
    std::string method;
    std::regex path;
    std::shared_ptr<Hold::State> hold;  // a hold when set, else the tamper when set, else the fault
    std::optional<FakeTamper> tamper;
    FakeFault fault;
    // Matching requests still to be taken. take_hook() counts it down and removes the hook at
    // zero.
    int remaining = 1;
  };
  using AssetKey = std::tuple<std::string, std::string, std::string>;  // document, revision, hash

  explicit Impl(CloudState& cloud) : state(cloud) {}

  // Held by reference, so the cloud state must outlive this service.
  CloudState& state;
  // Guards the members below. It is not recursive, so the helpers that work on documents expect it
  // to be held already and must not lock it again.
  mutable std::mutex mutex;
  // A std::map keeps its elements in place on insertion, which file_operation() relies on: it adds
  // the copy while it still holds a reference to the source document.
  std::map<std::string, Document> documents;  // by id
  // The hash in the key is lower case, both when stored and when looked up. An asset belongs to
  // one revision, so the same hash under another revision is a separate entry.
  std::map<AssetKey, FakeAsset> assets;
  std::vector<Hook> hooks;
  std::vector<std::shared_ptr<Hold::State>> holds;  // every hold made, to drop on reset
  std::optional<FakeExportPreview> preview_script;
  std::int64_t trash_count = 0;  // documents moved to the Trash so far, for their listing order

  // ---- Answers (with the lock held) ----

  Document& known(const std::string& id) {
    // For the test-facing calls, where an unknown id is a mistake in the test and throws. Requests
    // go through visible() instead and get a 404.
    auto it = documents.find(id);
    if (it == documents.end()) throw std::invalid_argument("The fake cloud has no document " + id + ".");
    return it->second;
  }

  Document& create(std::string id, std::string owner_id, std::string path, std::string content,
                   Json metadata) {
    if (id.empty()) id = new_uuid();
    if (documents.contains(id))
      throw std::invalid_argument("The fake cloud already has document " + id + ".");
    Document& document = documents[id];
    document.id = id;
    document.owner_id = owner_id;
    document.path = std::move(path);
    document.created_at = now_iso();
    document.roles[owner_id] = "owner";
    // Code elsewhere reads revisions.back() without a check, so a document must leave here with
    // its first revision in place.
    append_revision(document, std::move(content), std::move(metadata), "enrolled");
    return document;
  }

  // The document the account may see, with its role; nullptr otherwise.
  std::pair<Document*, std::string> visible(const std::string& id, const std::string& user_id) {
    // A missing document and one without a role for the account give the same result, so the
    // caller's 404 does not reveal which of the two it was.
    auto it = documents.find(id);
    if (it == documents.end()) return {nullptr, ""};
    auto role = it->second.roles.find(user_id);
    if (role == it->second.roles.end()) return {nullptr, ""};
    return {&it->second, role->second};
  }

  FakeResponse resolve(const std::string& user_id, const Json& body) {
    if (!is_text(body, "path")) return error(400, "The resolve request needs a text path.", "INVALID_BODY");
    const std::string& path = body["path"].get_ref<const std::string&>();
    const Document* found = nullptr;
    for (const auto& [id, document] : documents) {
      if (document.path != path || !document.roles.contains(user_id)) continue;
      // The first match in id order stands unless it is in the Trash and a later one is not. With
      // a trashed A, then live B and C at the same path, A is replaced by B and C is ignored.
      if (!found || (found->trashed_at && !document.trashed_at)) found = &document;
    }
    if (!found) return error(404, "No document has this path.", "NOT_FOUND");
    return FakeResponse::json(document_json(*found, found->roles.at(user_id)));
  }

  FakeResponse save(Document& document, const std::string& role, const Json& body) {
    // The body's shape is checked before once(), since the idempotency key must be known to be
    // text before it can be used, and the callback reads `content` as a string.
    if (!is_text(body, "content") || !body.contains("metadata") || !is_text(body, "idempotencyKey") ||
        !is_text_or_null(body, "baseRevision")) {
      return error(400, "A save needs baseRevision, idempotencyKey, content and metadata.", "INVALID_BODY");
    }
    // The role, Trash and revision checks sit inside the callback so that a repeated key gets its
    // first answer. A save from r1 that made r2 would otherwise be refused as a conflict when the
    // client sends it again, still based on r1.
    return once(document, "save", body, [&] {
      if (role != "owner" && role != "editor")
        return error(403, "This document is read-only for you.", "FORBIDDEN");
      if (document.trashed_at) return error(409, "The document is in the Trash.", "DOCUMENT_TRASHED");
      // Compared as JSON, so a null baseRevision passes the shape check but equals no revision id
      // and ends as a conflict.
      if (body["baseRevision"] != Json(document.revisions.back().id)) {
        return error(409, "The document changed after the base revision.", "CONFLICT");
      }
      append_revision(document, body["content"].get<std::string>(), body["metadata"], "edit");
      return FakeResponse::json(document_json(document, role));
    });
  }

  // Moves a document into or out of the Trash. Neither direction appends a revision; just the
  // timestamps change, so the current revision id remains a valid base afterwards.
  FakeResponse lifecycle(Document& document, const std::string& role, const std::string& kind,
                         const Json& body) {
    const bool restore = kind == "restore";
    if (!is_text(body, "idempotencyKey") || !is_text_or_null(body, "baseRevision") ||
        (restore && !is_text(body, "revisionId"))) {
      return error(400,
                   "A Trash operation needs baseRevision and idempotencyKey (and revisionId to restore).",
                   "INVALID_BODY");
    }
    return once(document, kind, body, [&] {
      if (role != "owner") return error(403, "Only the owner can move this document.", "FORBIDDEN");
      // A restore outside the Trash brings back an earlier version instead.
      if (restore && !document.trashed_at) return version_restore(document, body);
      const Json current(document.revisions.back().id);
      // Taking a document out of the Trash must name the current revision twice, as base and as
      // the revision to restore. Moving it there needs the base alone.
      if (body["baseRevision"] != current || (restore && body["revisionId"] != current)) {
        return error(409, "The document changed after the base revision.", "CONFLICT");
      }
      // Reached with a new idempotency key; a repeat of the accepted request is meant to be
      // answered by once() before it gets here.
      if (!restore && document.trashed_at) {
        return error(409, "The document is already in the Trash.", "ALREADY_TRASHED");
      }
      document.updated_at = now_iso();
      // Reuses the time just written to `updated_at`, so the two fields of the answer agree
      // exactly.
      document.trashed_at = restore ? std::nullopt : std::optional(document.updated_at);
      // A growing counter orders the listing even when two documents are trashed within the same
      // clock tick. A restore leaves the number as it was.
      if (!restore) document.trash_order = ++trash_count;
      return FakeResponse::json(document_json(document, role));
    });
  }

  // The source revision's metadata for the document a copy or move makes, by the client's rule:
  // `rich` (null read as an empty object) pointed at the new document and revision; for a copy
  // (`fresh`) without comments, and with only the detached items that keep a previous node, each
  // without its comment.
  static Json file_metadata(Json metadata, const std::string& document_id, const std::string& revision_id,
                            bool fresh) {
    // Metadata that is not an object, or has no `rich`, is carried over unchanged. The same holds
    // for a `rich` that is neither an object nor null.
    if (!metadata.is_object() || !metadata.contains("rich")) return metadata;
    Json& rich = metadata["rich"];
    if (rich.is_null()) rich = Json::object();
    if (!rich.is_object()) return metadata;
    rich["documentId"] = document_id;
    rich["baseRevision"] = revision_id;
    // A move stops here: it keeps the comments and the detached items, and just the two ids
    // change.
    if (!fresh) return metadata;
    rich["comments"] = Json::array();
    if (rich.contains("detached") && rich["detached"].is_array()) {
      Json kept = Json::array();
      // Iterates over copies, so dropping the comment and moving the item out leave the source
      // array intact during the loop. Of three items, one without `previousNode`, one with null
      // and one with a node, the last alone is kept.
      for (Json item : rich["detached"]) {
        if (!item.is_object() || !item.contains("previousNode") || item["previousNode"].is_null()) continue;
        item.erase("comment");
        kept.push_back(std::move(item));
      }
      rich["detached"] = std::move(kept);
    }
    return metadata;
  }

  // A copy (a new document of the caller) or move (the same document) of the current revision to
  // the body's `path`, answered with the resulting document.
  FakeResponse file_operation(Document& document, const std::string& user_id, const std::string& role,
                              const std::string& kind, const Json& body) {
    if (!is_text(body, "idempotencyKey") || !is_text_or_null(body, "baseRevision") ||
        !is_text(body, "path")) {
      return error(400, "A copy or move needs baseRevision, idempotencyKey and path.", "INVALID_BODY");
    }
    // Nothing is created or moved until the checks inside pass, and a repeated key must not make a
    // second copy, so the whole operation runs under once().
    return once(document, kind, body, [&] {
      if (role != "owner") return error(403, "Only the owner can copy or move this document.", "FORBIDDEN");
      if (document.trashed_at) return error(409, "The document is in the Trash.", "DOCUMENT_TRASHED");
      if (body["baseRevision"] != Json(document.revisions.back().id)) {
        return error(409, "The document changed after the base revision.", "CONFLICT");
      }
      // Taken whole first: a move appends to the same list of revisions.
      const Revision source = document.revisions.back();
      const std::string path = body["path"].get<std::string>();
      const bool copy = kind == "copy";
      // The new revision gets null metadata at first, because the final metadata has to name the
      // revision's id, which exists once it has been appended.
      Document& target = copy ? create("", user_id, path, source.content, Json()) : document;
      if (!copy) {
        target.path = path;
        append_revision(target, source.content, Json(), "move");
      }
      Revision& made = target.revisions.back();
      made.metadata = file_metadata(source.metadata, target.id, made.id, copy);
      made.extra = source.extra;
      // Set after `extra` is taken over whole, so that a path the source revision carried from an
      // earlier copy or move is replaced by this destination.
      made.extra["path"] = path;
      // create() labels a first revision "enrolled"; a move already passed its own reason to
      // append_revision().
      if (copy) made.reason = "copy";
      return FakeResponse::json(document_json(target, "owner"));
    });
  }

  // The preview of the caller's document at the body's path when there is one outside the Trash,
  // else of the vault page `page`.
  FakeResponse preview(const std::string& user_id, const Json& body, const std::optional<std::string>& page) {
    std::optional<PreviewSource> source;
    // The vault page is the fallback, and a live document found below overrides it. `page` is set
    // just when respond() found a text path in the body, so reading the path here needs no check.
    if (page) source = PreviewSource{body["path"].get<std::string>(), *page};
    if (body.is_object() && is_text(body, "path")) {
      for (const auto& [id, document] : documents) {
        // Trashed documents are passed over, so a path whose sole document is in the Trash falls
        // back to the vault page.
        if (document.path != body["path"] || !document.roles.contains(user_id) || document.trashed_at)
          continue;
        source = PreviewSource{document.path, document.current().content};
        break;
      }
    }
    FakeResponse response = export_preview(body, source, preview_script ? &*preview_script : nullptr);
    // Counted after the script was used, since the call above reads it through a pointer. With
    // `times` 2 the first preview leaves 1 and the second removes the script. Refused previews
    // count too; a script without `times` stays.
    if (preview_script && preview_script->times && --*preview_script->times <= 0) preview_script.reset();
    return response;
  }

  FakeResponse asset(const std::string& id, const std::string& revision_id, const std::string& hash) {
    auto it = assets.find({id, revision_id, lower(hash)});
    if (it == assets.end()) return error(404, "No asset has this hash.", "NOT_FOUND");
    return FakeResponse::raw(200, it->second.bytes, it->second.content_type);
  }

  // The service's answer to `request` (path relative to "/documents"), hooks aside.
  FakeResponse respond(const FakeRequest& request) {
    // Authentication comes before routing and body checks, so an unknown route without a valid
    // device token is refused for the token.
    auto caller = state.device_account(request);
    if (auto* refused = std::get_if<FakeResponse>(&caller)) return *refused;
    const auto& user_id = std::get<std::string>(caller);
    const auto parts = segments(request.path);
    // Parsing does not throw. An empty body reads as null and a malformed one as a discarded
    // value; neither is an object, so routes that need one answer 400.
    const Json body = Json::parse(request.body.empty() ? "null" : request.body, nullptr, false);
    const bool object = body.is_object();

    const bool preview_route =
        parts.size() == 2 && parts[0] == "exports" && parts[1] == "preview" && request.method == "POST";
    const bool sharing_path = parts.size() >= 2 && parts[1] == "grants";
    // Read before the lock: the cloud state's lock is never taken while this one is held.
    const std::optional<std::string> page = preview_route && object && is_text(body, "path")
                                                ? state.page_content(user_id, body["path"].get<std::string>())
                                                : std::nullopt;
    // Fetched for the sharing routes alone, and before the document is looked up, because the
    // cloud state cannot be asked once the lock below is taken.
    const std::vector<AccountCard> accounts =
        sharing_path ? state.account_cards() : std::vector<AccountCard>();

    // Held until the answer is built, so a request sees and changes the documents as one step.
    std::lock_guard lock(mutex);
    if (preview_route) return preview(user_id, body, page);
    // The fixed names "trash" and "resolve" are matched before the first segment is read as a
    // document id. With another method they fall through and are looked up as ids.
    if (parts.size() == 1 && parts[0] == "trash" && request.method == "GET") {
      return trash_listing(documents, user_id, request);
    }
    if (parts.size() == 1 && parts[0] == "resolve" && request.method == "POST") {
      return object ? resolve(user_id, body) : error(400, "The body must be a JSON object.", "INVALID_BODY");
    }
    if (parts.empty() || parts[0].empty()) return not_found();
    // Visibility is settled before the rest of the route, so a wrong path below an invisible
    // document answers like the missing document itself.
    auto [document, role] = visible(parts[0], user_id);
    if (!document) return not_found();
    if (parts.size() == 1 && request.method == "GET")
      return FakeResponse::json(document_json(*document, role));
    const bool save_route = parts.size() == 1 && request.method == "PUT";
    const bool lifecycle_route =
        parts.size() == 2 && request.method == "POST" && (parts[1] == "trash" || parts[1] == "restore");
    const bool file_route =
        parts.size() == 2 && request.method == "POST" && (parts[1] == "copy" || parts[1] == "move");
    // The handlers look up members of the body by name, which needs an object, so other bodies are
    // turned away here.
    if ((save_route || lifecycle_route || file_route) && !object)
      return error(400, "The body must be a JSON object.", "INVALID_BODY");
    if (save_route) return save(*document, role, body);
    if (lifecycle_route) return lifecycle(*document, role, parts[1], body);
    if (file_route) return file_operation(*document, user_id, role, parts[1], body);
    // Also guards the reads of parts[1] below. A lone id with a method other than GET or PUT, such
    // as DELETE, ends here.
    if (parts.size() < 2) return error(404, "No documents route has this method and path.", "NOT_FOUND");
    // An asset path has five segments: id, "revisions", revision id, "assets" and hash. The role
    // check above has already covered the document.
    if (parts.size() == 5 && request.method == "GET" && parts[1] == "revisions" && parts[3] == "assets") {
      return asset(parts[0], parts[2], parts[4]);
    }
    if (parts[1] == "revisions" && request.method == "GET" && parts.size() <= 3) {
      return parts.size() == 2 ? revision_list(*document, role, request)
                               : revision_read(*document, role, parts[2]);
    }
    if (sharing_path) {
      // Passes just what follows "grants": "/<id>/grants" gives an empty list and
      // "/<id>/grants/<actor>" gives {actor}.
      return sharing_route(*document, role, request.method, {parts.begin() + 2, parts.end()}, body, accounts);
    }
    if (parts[1] == "annotations" || parts[1] == "comments" || parts[1] == "suggestions") {
      return review_route(*document, user_id, role, request.method, parts, body);
    }
    return error(404, "No documents route has this method and path.", "NOT_FOUND");
  }

  // The first hook that takes `request`, used up by one; nullopt when none does.
  std::optional<Hook> take_hook(const FakeRequest& request) {
    const std::string whole = std::string(kPrefix) + request.path;
    std::lock_guard lock(mutex);
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
      if (it->method != "*" && it->method != request.method) continue;
      // regex_match needs the expression to cover the entire path, so "/abc" does not take
      // "/abc/trash". Either form of the path will do.
      if (!std::regex_match(request.path, it->path) && !std::regex_match(whole, it->path)) continue;
      // Copied before the count goes down, because the erase below destroys the stored hook.
      // Returning right away also means the erased iterator is not advanced.
      Hook hook = *it;
      if (--it->remaining <= 0) hooks.erase(it);
      return hook;
    }
    return std::nullopt;
  }

  // The service's answer with one member of its JSON body changed; an answer without a JSON body
  // goes out as it is.
  FakeResponse tampered(const FakeTamper& tamper, const FakeRequest& request) {
    // The service answers first, so the change is stored and the receipt kept for a repeat is the
    // true one; what follows alters the outgoing body alone.
    FakeResponse response = respond(request);
    Json body = Json::parse(response.body, nullptr, false);
    if (body.is_discarded()) return response;
    const Json::json_pointer pointer(tamper.pointer);
    if (tamper.value) {
      // Assigning through a pointer adds the last member when the object lacks it, so a tamper can
      // invent a member as well as change one.
      body[pointer] = *tamper.value;
    } else if (body.contains(pointer) && body.at(pointer.parent_pointer()).is_object()) {
      // Removal works on object members. A pointer to an absent member or to an array element
      // leaves the content as it was.
      body.at(pointer.parent_pointer()).erase(pointer.back());
    }
    response.body = body.dump();
    return response;
  }

  FakeResponse faulted(const FakeFault& fault, const FakeRequest& request) {
    // The service's answer is passed as a callback, so a fault that replaces the answer can leave
    // it uncalled and the documents untouched.
    return fault.apply(
        request, [&] { return respond(request); }, kPrefix, /*head_before_drop=*/true);
  }
};

FakeDocuments::FakeDocuments(CloudState& state) : impl_(std::make_unique<Impl>(state)) {}

// Held requests carry a plain pointer to the Impl. Dropping the holds answers them now and makes a
// later arrival take the 503 branch, which does not use that pointer.
FakeDocuments::~FakeDocuments() { reset(); }

Json FakeDocuments::add(std::string_view email, FakeDocument seed) {
  // Both accounts are looked up before the service's mutex is taken, in keeping with the lock
  // order; the other seeding calls do the same.
  auto user_id = impl_->state.account_id(email);
  if (!user_id) throw std::invalid_argument("The fake cloud has no account " + std::string(email) + ".");
  std::optional<std::string> owner_id = user_id;
  if (!seed.owner_email.empty()) owner_id = impl_->state.account_id(seed.owner_email);
  if (!owner_id) throw std::invalid_argument("The fake cloud has no account " + seed.owner_email + ".");
  std::lock_guard lock(impl_->mutex);
  auto& document = impl_->create(std::move(seed.id), *owner_id, std::move(seed.path), std::move(seed.content),
                                 std::move(seed.metadata));
  // Null means the member is left out of the revision, not answered as null.
  if (!seed.manifest.is_null()) document.revisions.back().extra["manifest"] = std::move(seed.manifest);
  if (!seed.assets_stale.is_null())
    document.revisions.back().extra["assetsStale"] = std::move(seed.assets_stale);
  // When `owner_email` names another account, create() has already recorded that one as owner, and
  // this adds the second account's role beside it.
  document.roles[*user_id] = seed.role;
  document.trashed_at = std::move(seed.trashed_at);
  if (document.trashed_at) document.trash_order = ++impl_->trash_count;
  return document_json(document, seed.role);
}

Json FakeDocuments::save(const std::string& id, std::string content, Json metadata, std::string reason) {
  std::lock_guard lock(impl_->mutex);
  auto& document = impl_->known(id);
  // Skips the role, Trash and base revision checks of the PUT route. A client still holding the
  // previous revision id then gets a conflict on its next save.
  append_revision(document, std::move(content), std::move(metadata), std::move(reason));
  return document_json(document, "owner");
}

void FakeDocuments::grant(const std::string& id, std::string_view email, const std::string& role) {
  const auto actor = impl_->state.account_id(email);
  if (!actor) throw std::invalid_argument("The fake cloud has no account " + std::string(email) + ".");
  std::lock_guard lock(impl_->mutex);
  // Qualified because the member function of the same name hides the free one here.
  documents::grant(impl_->known(id), *actor, role);
}

Json FakeDocuments::add_comment(const std::string& id, const FakeComment& comment) {
  const auto actor = impl_->state.account_id(comment.author_email);
  if (!actor) throw std::invalid_argument("The fake cloud has no account " + comment.author_email + ".");
  std::lock_guard lock(impl_->mutex);
  return seed_comment(impl_->known(id), *actor, comment);
}

Json FakeDocuments::add_suggestion(const std::string& id, const FakeSuggestion& suggestion) {
  const auto actor = impl_->state.account_id(suggestion.author_email);
  if (!actor) throw std::invalid_argument("The fake cloud has no account " + suggestion.author_email + ".");
  std::lock_guard lock(impl_->mutex);
  return seed_suggestion(impl_->known(id), *actor, suggestion);
}

Json FakeDocuments::annotations(const std::string& id) const {
  std::lock_guard lock(impl_->mutex);
  return annotations_json(impl_->known(id));
}

Json FakeDocuments::roles(const std::string& id) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->known(id).roles;
}

std::string FakeDocuments::add_asset(const std::string& id, const std::string& revision_id, FakeAsset asset) {
  std::lock_guard lock(impl_->mutex);
  const auto& revisions = impl_->known(id).revisions;
  if (std::none_of(revisions.begin(), revisions.end(), [&](const auto& r) { return r.id == revision_id; })) {
    throw std::invalid_argument("Document " + id + " has no revision " + revision_id + ".");
  }
  // A hash given by the test is kept as it is, so an asset can be stored under an address that
  // does not match its bytes.
  if (asset.hash.empty()) asset.hash = FakeCloud::sha256_hex(asset.bytes);
  // Taken before the asset is moved away. Adding the same document, revision and hash again
  // replaces the earlier asset.
  std::string hash = lower(asset.hash);
  impl_->assets[{id, revision_id, hash}] = std::move(asset);
  return hash;
}

Json FakeDocuments::get(const std::string& id) const {
  std::lock_guard lock(impl_->mutex);
  return document_json(impl_->known(id), "owner");
}

Json FakeDocuments::revisions(const std::string& id) const {
  std::lock_guard lock(impl_->mutex);
  const auto& document = impl_->known(id);
  Json out = Json::array();
  for (const auto& revision : document.revisions) out.push_back(revision_json(document, revision));
  return out;
}

FakeDocuments::Hold FakeDocuments::hold_next(std::string method, std::string path_regex) {
  auto state = std::make_shared<Hold::State>();
  std::lock_guard lock(impl_->mutex);
  impl_->hooks.push_back({std::move(method), std::regex(path_regex), state, std::nullopt, {}, 1});
  // The hook is erased as soon as a request takes it, so this second list is what lets reset()
  // reach a request that is still parked.
  impl_->holds.push_back(state);
  return Hold(state);
}

void FakeDocuments::fail_next(std::string method, std::string path_regex, FakeFault fault) {
  // Read before `fault` is moved into the hook below.
  const int times = fault.times.value_or(1);
  std::lock_guard lock(impl_->mutex);
  impl_->hooks.push_back(
      {std::move(method), std::regex(path_regex), nullptr, std::nullopt, std::move(fault), times});
}

void FakeDocuments::tamper_next(std::string method, std::string path_regex, FakeTamper tamper) {
  // Parses the pointer just to validate it, so a malformed one fails in the test's own call
  // instead of later, while a request is being answered.
  try {
    (void)Json::json_pointer(tamper.pointer);
  } catch (const Json::exception&) {
    throw std::invalid_argument("The tamper's pointer " + tamper.pointer + " is no JSON pointer.");
  }
  std::lock_guard lock(impl_->mutex);
  impl_->hooks.push_back({std::move(method), std::regex(path_regex), nullptr, std::move(tamper), {}, 1});
}

void FakeDocuments::script_export_preview(FakeExportPreview script) {
  if (script.times && *script.times < 1)
    throw std::invalid_argument("A preview script's times must be at least 1.");
  std::lock_guard lock(impl_->mutex);
  impl_->preview_script = std::move(script);
}

void FakeDocuments::reset() {
  std::lock_guard lock(impl_->mutex);
  impl_->preview_script.reset();
  // Runs the parked callbacks with the service's mutex held. That works because a dropped request
  // goes straight to its 503 and does not call respond(), which would lock the same mutex again.
  for (auto& hold : impl_->holds) hold->drop();
  impl_->holds.clear();
  impl_->hooks.clear();
  impl_->documents.clear();
  impl_->assets.clear();
}

void FakeDocuments::seed_from_page(const std::string& user_id, const FakePage& page) {
  std::lock_guard lock(impl_->mutex);
  // The caller must make sure the page has a document_id; it is read here without a check.
  const std::string& id = *page.document_id;
  if (auto it = impl_->documents.find(id); it != impl_->documents.end()) {
    it->second.path = page.path;
    // Writing the same content again adds no revision, though the path is still updated. The owner
    // of a known document stays as it was, whatever `user_id` says.
    if (it->second.revisions.back().content != page.content)
      append_revision(it->second, page.content, Json::object(), "legacy-write");
    return;
  }
  impl_->create(id, user_id, page.path, page.content, Json::object());
}

FakeResponse FakeDocuments::answer(const FakeRequest& request) {
  auto hook = impl_->take_hook(request);
  if (!hook) return impl_->respond(request);
  // The order follows the hook's kinds: tamper, then fault when there is no hold, and last the
  // hold. hold_next() and tamper_next() fill one member each, so no hook has both.
  if (hook->tamper) return impl_->tampered(*hook->tamper, request);
  if (!hook->hold) return impl_->faulted(hook->fault, request);
  FakeResponse parked;
  // Nothing is computed yet: the server calls this with a way to deliver the answer later. The
  // request is captured by value because the caller's reference may be gone by the time the hold
  // is released.
  parked.deferred = [impl = impl_.get(), hold = hook->hold,
                     request](std::function<void(FakeResponse)> deliver) {
    hold->arrive([impl, request, deliver = std::move(deliver)](bool answer) {
      if (answer) return deliver(impl->respond(request));
      deliver(error(503, "The fake cloud was reset while this request was held.", "RESET"));
    });
  };
  return parked;
}

}  // namespace noteloom::testing
