/*
 * Translates journal records between JSON and DocumentBundle in both directions. Reading goes from
 * parse_strict_json() through read_parsed() to one reader per nested record, and the first failure
 * reported ends it as a decode error. Writing has two routes that must give the same members in
 * the same order: CompactWriter appends straight to a string, while ordered() builds a document
 * for the indented form, the embedded form and the error message of a failed compact write. A new
 * field therefore needs a place in the reader and in both writers.
 */
#include "sync/document_bundles/document_bundle.h"

#include "lib/compact_json.h"
#include "sync/api/strict_json.h"

namespace noteloom::sync::document_bundles {
namespace {

// The members of the records that WireObject has no accessor for: free JSON values and nested
// optional records. Failures are phrased like WireObject's own. Values are moved out of the parsed
// document, which is read once and dropped: a record's revision and metadata are large trees.
class MemberReader {
 public:
  // Keeps a reference to the object and empties members while reading, so the object must outlive
  // the reader and is not whole afterwards.
  MemberReader(Json& object, std::string_view record) : object_(object), record_(record) {}

  // A required member of any JSON type, null included.
  Result<Json> value(const char* key) const {
    auto it = object_.find(key);
    if (it == object_.end()) return fail("missing field `" + std::string(key) + "` in " + record_);
    // The key stays behind with a null value, so a second read would give null and no error; read
    // a member once.
    return std::move(*it);
  }

  // An optional member of any JSON type: absent reads as null.
  Json value_or_null(const char* key) const {
    auto it = object_.find(key);
    return it == object_.end() ? Json(nullptr) : std::move(*it);
  }

  // A nested record that may be absent or null.
  template <typename T, typename Reader>
  Result<std::optional<T>> optional_record(const char* key, Reader read) const {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return std::optional<T>{};
    auto nested = read(*it);
    // The key in front shows where the failure lies: a staged save without metadata gives
    // "pending: missing field `metadata` in PendingBundle".
    if (!nested) return fail(std::string(key) + ": " + nested.error());
    return std::optional<T>(std::move(*nested));
  }

 private:
  Json& object_;
  std::string record_;
};

Result<PendingBundle> read_pending(Json& value) {
  WireObject in(value, "PendingBundle");
  PendingBundle out;
  out.version = in.int64("version");
  out.content = in.text("content");
  // Checked before the metadata is taken, so a bad version or content is reported ahead of missing
  // metadata; the key is read later and needs a check of its own.
  if (!in.ok()) return fail(in.error());
  MemberReader more(value, "PendingBundle");
  auto metadata = more.value("metadata");
  if (!metadata) return metadata.failure();
  out.metadata = std::move(*metadata);
  out.idempotency_key = in.text("idempotencyKey");
  if (!in.ok()) return fail(in.error());
  return out;
}

Result<InflightBundle> read_inflight(Json& value) {
  WireObject in(value, "InflightBundle");
  InflightBundle out;
  out.version = in.int64("version");
  if (!in.ok()) return fail(in.error());
  auto request = MemberReader(value, "InflightBundle").value("request");
  if (!request) return request.failure();
  out.request = std::move(*request);
  return out;
}

Result<LifecycleOperation> read_lifecycle(Json& value) {
  WireObject in(value, "LifecycleOperation");
  LifecycleOperation out;
  out.kind = in.text("kind");
  if (!in.ok()) return fail(in.error());
  MemberReader more(value, "LifecycleOperation");
  auto request = more.value("request");
  if (!request) return request.failure();
  out.request = std::move(*request);
  out.version = in.int64("version");
  out.disk_hash = in.text("diskHash");
  out.archive_key = in.text("archiveKey");
  if (!in.ok()) return fail(in.error());
  // An operation without a receipt is accepted and reads as null, unlike the request, whose
  // absence fails.
  out.receipt = more.value_or_null("receipt");
  return out;
}

Result<LifecycleCompletion> read_completion(Json& value) {
  WireObject in(value, "LifecycleCompletion");
  LifecycleCompletion out;
  out.kind = in.text("kind");
  if (!in.ok()) return fail(in.error());
  MemberReader more(value, "LifecycleCompletion");
  auto request = more.value("request");
  if (!request) return request.failure();
  // Here the receipt member must be present, though null passes; in a LifecycleOperation it may be
  // missing.
  auto receipt = more.value("receipt");
  if (!receipt) return receipt.failure();
  out.request = std::move(*request);
  out.receipt = std::move(*receipt);
  return out;
}

Result<DocumentBundle> read_bundle(Json& value) {
  WireObject in(value, "DocumentBundle");
  DocumentBundle out;
  out.actor_id = in.text("actorId");
  out.owner_id = in.text("ownerId");
  out.document_id = in.text("documentId");
  out.path = in.text("path");
  if (!in.ok()) return fail(in.error());
  MemberReader more(value, "DocumentBundle");
  auto revision = more.value("revision");
  if (!revision) return revision.failure();
  out.revision = std::move(*revision);
  out.version = in.int64("version");
  out.disk_hash = in.text("diskHash");
  if (!in.ok()) return fail(in.error());
  auto pending = more.optional_record<PendingBundle>("pending", read_pending);
  if (!pending) return pending.failure();
  out.pending = std::move(*pending);
  auto inflight = more.optional_record<InflightBundle>("inflight", read_inflight);
  if (!inflight) return inflight.failure();
  out.inflight = std::move(*inflight);
  out.acknowledged_revision_ids = in.texts_or_empty("acknowledgedRevisionIds");
  if (!in.ok()) return fail(in.error());
  auto lifecycle = more.optional_record<LifecycleOperation>("lifecycle", read_lifecycle);
  if (!lifecycle) return lifecycle.failure();
  out.lifecycle = std::move(*lifecycle);
  auto completed = more.optional_record<LifecycleCompletion>("completedLifecycle", read_completion);
  if (!completed) return completed.failure();
  out.completed_lifecycle = std::move(*completed);
  out.status = in.text("status");
  out.error = in.optional_text("error");
  if (!in.ok()) return fail(in.error());
  out.remote = more.value_or_null("remote");
  return out;
}

// Held JSON values keep the sorted member order of Json when turned into an ordered document.
OrderedJson held(const Json& value) { return OrderedJson(value); }

// An empty optional becomes an explicit null, so the key is written either way.
template <typename T, typename Encode>
OrderedJson optional_ordered(const std::optional<T>& record, Encode encode) {
  return record ? encode(*record) : OrderedJson(nullptr);
}

OrderedJson ordered(const PendingBundle& p) {
  OrderedJson out = OrderedJson::object();
  out["version"] = p.version;
  out["content"] = p.content;
  out["metadata"] = held(p.metadata);
  out["idempotencyKey"] = p.idempotency_key;
  return out;
}

OrderedJson ordered(const InflightBundle& i) {
  OrderedJson out = OrderedJson::object();
  out["version"] = i.version;
  out["request"] = held(i.request);
  return out;
}

OrderedJson ordered(const LifecycleOperation& l) {
  OrderedJson out = OrderedJson::object();
  out["kind"] = l.kind;
  out["request"] = held(l.request);
  out["version"] = l.version;
  out["diskHash"] = l.disk_hash;
  out["archiveKey"] = l.archive_key;
  out["receipt"] = held(l.receipt);
  return out;
}

OrderedJson ordered(const LifecycleCompletion& c) {
  OrderedJson out = OrderedJson::object();
  out["kind"] = c.kind;
  out["request"] = held(c.request);
  out["receipt"] = held(c.receipt);
  return out;
}

OrderedJson ordered(const DocumentBundle& b) {
  // A generic lambda, because `ordered` names several overloads and a template parameter could not
  // be deduced from the bare name.
  auto encode = [](const auto& record) { return ordered(record); };
  OrderedJson out = OrderedJson::object();
  // Members come out in the order they are assigned here, which write_compact() has to repeat.
  out["actorId"] = b.actor_id;
  out["ownerId"] = b.owner_id;
  out["documentId"] = b.document_id;
  out["path"] = b.path;
  out["revision"] = held(b.revision);
  out["version"] = b.version;
  out["diskHash"] = b.disk_hash;
  out["pending"] = optional_ordered(b.pending, encode);
  out["inflight"] = optional_ordered(b.inflight, encode);
  out["acknowledgedRevisionIds"] = b.acknowledged_revision_ids;
  out["lifecycle"] = optional_ordered(b.lifecycle, encode);
  out["completedLifecycle"] = optional_ordered(b.completed_lifecycle, encode);
  out["status"] = b.status;
  out["error"] = b.error ? OrderedJson(*b.error) : OrderedJson(nullptr);
  out["remote"] = held(b.remote);
  return out;
}

// Strict handling throws on invalid UTF-8, and the throw becomes a decode error. An indent of -1
// gives one line, 2 gives two spaces a level.
SyncResult<std::string> dump(const OrderedJson& value, int indent) {
  try {
    // Non-ASCII text is written as it is; control characters as \b \t \n \f \r or \u00xx.
    return value.dump(indent, ' ', /*ensure_ascii=*/false, OrderedJson::error_handler_t::strict);
  } catch (const OrderedJson::exception& e) {
    std::string message = e.what();
    // Drops the library's prefix: "[json.exception.type_error.316] invalid UTF-8 byte" becomes
    // "invalid UTF-8 byte". The comparison with 0 demands that the message starts with it, so
    // other texts stay whole.
    if (auto end = message.find("] ");
        message.rfind("[json.exception.", 0) == 0 && end != std::string::npos) {
      message.erase(0, end + 2);
    }
    return fail(SyncError::decode(std::move(message)));
  }
}

// The compact encoding written directly, without building an ordered document first: a rich page's
// record carries its text two or three times over, and every stage writes it more than once.
class CompactWriter {
 public:
  // The opening brace goes out at once, so a writer needs exactly one end() to close it.
  explicit CompactWriter(std::string& out) : out_(out) { out_ += '{'; }

  CompactWriter& text(std::string_view key, std::string_view value) {
    // After a failure the short circuit skips open() as well, so neither key nor value is added.
    // The text is then incomplete and fit only to be dropped, and `ok_` stays false to the end.
    ok_ = ok_ && append_compact_json_string(open(key), value);
    return *this;
  }
  CompactWriter& integer(std::string_view key, std::int64_t value) {
    open(key) += std::to_string(value);
    return *this;
  }
  CompactWriter& value(std::string_view key, const Json& value) {
    ok_ = ok_ && append_compact_json(open(key), value);
    return *this;
  }
  CompactWriter& optional_text(std::string_view key, const std::optional<std::string>& value) {
    if (!value) {
      open(key) += "null";
      return *this;
    }
    return text(key, *value);
  }
  CompactWriter& texts(std::string_view key, const std::vector<std::string>& values) {
    std::string& out = open(key);
    out += '[';
    // Stops at the first bad text; the bracket is still closed, and an empty list gives [].
    for (std::size_t i = 0; i < values.size() && ok_; ++i) {
      if (i > 0) out += ',';
      ok_ = append_compact_json_string(out, values[i]);
    }
    out += ']';
    return *this;
  }
  template <typename T, typename Write>
  CompactWriter& record(std::string_view key, const std::optional<T>& value, Write write) {
    if (!value) {
      open(key) += "null";
      return *this;
    }
    // open() runs first and writes the key and colon, then the nested constructor adds its brace
    // to the same string, giving "pending":{ for a staged save.
    CompactWriter nested(open(key));
    write(nested, *value);
    // end() stands on the left so it runs even when `ok_` is already false; the other way round
    // the nested brace would be left out.
    ok_ = nested.end() && ok_;
    return *this;
  }
  // Closes the object; false when a text was not valid UTF-8.
  bool end() {
    out_ += '}';
    return ok_;
  }

 private:
  std::string& open(std::string_view key) {
    // The first key follows the brace directly and later keys get a comma. Keys go out unescaped,
    // so they must be plain names without quotes or backslashes.
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += key;
    out_ += "\":";
    return out_;
  }
  std::string& out_;
  bool first_ = true;
  bool ok_ = true;
};

// The chain order is the member order and matches ordered() for the same type; changing one alone
// would make compact and indented texts differ.
void write_compact(CompactWriter& out, const PendingBundle& p) {
  out.integer("version", p.version)
      .text("content", p.content)
      .value("metadata", p.metadata)
      .text("idempotencyKey", p.idempotency_key);
}
void write_compact(CompactWriter& out, const InflightBundle& i) {
  out.integer("version", i.version).value("request", i.request);
}
void write_compact(CompactWriter& out, const LifecycleOperation& l) {
  out.text("kind", l.kind)
      .value("request", l.request)
      .integer("version", l.version)
      .text("diskHash", l.disk_hash)
      .text("archiveKey", l.archive_key)
      .value("receipt", l.receipt);
}
void write_compact(CompactWriter& out, const LifecycleCompletion& c) {
  out.text("kind", c.kind).value("request", c.request).value("receipt", c.receipt);
}

// Appends to `text`; when this returns false, the caller must discard what was appended.
bool write_compact(std::string& text, const DocumentBundle& b) {
  auto nested = [](CompactWriter& out, const auto& record) { write_compact(out, record); };
  CompactWriter out(text);
  out.text("actorId", b.actor_id)
      .text("ownerId", b.owner_id)
      .text("documentId", b.document_id)
      .text("path", b.path)
      .value("revision", b.revision)
      .integer("version", b.version)
      .text("diskHash", b.disk_hash)
      .record("pending", b.pending, nested)
      .record("inflight", b.inflight, nested)
      .texts("acknowledgedRevisionIds", b.acknowledged_revision_ids)
      .record("lifecycle", b.lifecycle, nested)
      .record("completedLifecycle", b.completed_lifecycle, nested)
      .text("status", b.status)
      .optional_text("error", b.error)
      .value("remote", b.remote);
  return out.end();
}

}  // namespace

SyncResult<DocumentBundle> DocumentBundle::from_json(const Json& value) {
  // read_bundle() moves values out of its argument, so a const input is copied first.
  Json copy = value;
  return read_parsed(copy);
}

// Leaves `value` with JSON members moved out, so it must not be read again as a record; read() can
// pass its parsed document here without a copy.
SyncResult<DocumentBundle> DocumentBundle::read_parsed(Json& value) {
  auto bundle = read_bundle(value);
  if (!bundle) return fail(SyncError::decode(bundle.error()));
  return std::move(*bundle);
}

SyncResult<DocumentBundle> DocumentBundle::read(std::string_view text) {
  auto value = parse_strict_json(text);
  if (!value) return fail(SyncError::decode(value.error()));
  return read_parsed(*value);
}

// The direct writer knows just that it failed; the second encoding supplies the message, and its
// cost falls on failing records alone.
SyncResult<std::string> DocumentBundle::compact() const {
  std::string text;
  if (write_compact(text, *this)) return text;
  // Not valid UTF-8 somewhere: the serialiser names the first bad byte.
  return dump(ordered(*this), -1);
}

SyncResult<std::string> DocumentBundle::indented() const { return dump(ordered(*this), 2); }

// Converted without being serialised, so invalid UTF-8 passes through here and is met when the
// result is dumped; the members end up sorted.
Json DocumentBundle::embedded() const { return Json(ordered(*this)); }

}  // namespace noteloom::sync::document_bundles
