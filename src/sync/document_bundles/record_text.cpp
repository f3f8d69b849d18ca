#include "sync/document_bundles/record_text.h"

#include <mutex>
#include <vector>

#include "lib/bounded_json.h"
#include "lib/compact_json.h"
#include "lib/compact_json_reader.h"
#include "sync/document_bundles/document_bundle.h"
#include "sync/document_bundles/json_members.h"

namespace noteloom::sync::document_bundles {
namespace {

// Reads the nested records of the compact encoding: each is null or an object with exactly its
// keys, in declaration order.
class NestedReader {
 public:
  explicit NestedReader(CompactJsonReader& in) : in_(in) {}

  // {"version":…,"content":…,"metadata":…,"idempotencyKey":…}; `content` gets the content's text.
  bool pending(std::string_view& content) {
    if (in_.null()) return true;
    if (!in_.literal("{\"version\":") || !in_.int64() || !in_.literal(",\"content\":")) return false;
    const auto text = in_.string();
    if (!text) return false;
    content = *text;
    return in_.literal(",\"metadata\":") && in_.value(2) && in_.literal(",\"idempotencyKey\":") &&
           in_.string() && in_.literal("}");
  }
  bool inflight() {
    if (in_.null()) return true;
    return in_.literal("{\"version\":") && in_.int64() && in_.literal(",\"request\":") && in_.value(2) &&
           in_.literal("}");
  }
  bool lifecycle() {
    if (in_.null()) return true;
    return in_.literal("{\"kind\":") && in_.string() && in_.literal(",\"request\":") && in_.value(2) &&
           in_.literal(",\"version\":") && in_.int64() && in_.literal(",\"diskHash\":") && in_.string() &&
           in_.literal(",\"archiveKey\":") && in_.string() && in_.literal(",\"receipt\":") && in_.value(2) &&
           in_.literal("}");
  }
  bool completion() {
    if (in_.null()) return true;
    return in_.literal("{\"kind\":") && in_.string() && in_.literal(",\"request\":") && in_.value(2) &&
           in_.literal(",\"receipt\":") && in_.value(2) && in_.literal("}");
  }

 private:
  CompactJsonReader& in_;
};

// A required string member, decoded into `out`.
bool decoded_member(CompactJsonReader& in, std::string_view key, std::string& out) {
  if (!in.literal(key)) return false;
  const auto text = in.string();
  if (!text) return false;
  out = decode_compact_string(*text);
  return true;
}

// The encoder's refusal of a text that is not valid UTF-8, worded as DocumentBundle::compact words it.
SyncError invalid_text(const std::string& text) {
  try {
    (void)Json(text).dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    std::string message = e.what();
    if (auto end = message.find("] ");
        message.rfind("[json.exception.", 0) == 0 && end != std::string::npos) {
      message.erase(0, end + 2);
    }
    return SyncError::decode(std::move(message));
  }
  return SyncError::decode("A text of the record is not valid UTF-8.");
}

// Two records: the page being typed in, and another one now and then.
constexpr std::size_t kRememberedRecords = 2;

struct Remembered {
  std::mutex mutex;
  std::vector<RecordText> records;  // newest last
};

Remembered& remembered() {
  // Never destroyed: detached tasks may still stage while the process exits.
  static auto* shared = new Remembered;
  return *shared;
}

}  // namespace

std::optional<RecordText> RecordText::from_compact(std::string& payload) {
  RecordText record;
  CompactJsonReader in(payload);
  const auto span = [&](std::string_view part) {
    const auto begin = static_cast<std::size_t>(part.data() - payload.data());
    return Span{begin, begin + part.size()};
  };

  if (!decoded_member(in, "{\"actorId\":", record.actor_id_) || !in.literal(",\"ownerId\":") ||
      !in.string() || !decoded_member(in, ",\"documentId\":", record.document_id_) ||
      !decoded_member(in, ",\"path\":", record.path_) || !in.literal(",\"revision\":")) {
    return std::nullopt;
  }
  const auto revision = in.value(1);
  if (!revision || !in.literal(",\"version\":")) return std::nullopt;
  record.revision_ = span(*revision);
  record.head_ = Span{0, record.revision_.end};
  const auto version = in.int64();
  if (!version || !decoded_member(in, ",\"diskHash\":", record.disk_hash_) || !in.literal(",\"pending\":")) {
    return std::nullopt;
  }
  record.version_ = *version;

  NestedReader nested(in);
  std::string_view content;
  if (!nested.pending(content)) return std::nullopt;
  if (!content.empty()) record.pending_content_ = span(content);
  record.middle_.begin = in.position();
  if (!in.literal(",\"inflight\":") || !nested.inflight() || !in.literal(",\"acknowledgedRevisionIds\":") ||
      !in.strings() || !in.literal(",\"lifecycle\":")) {
    return std::nullopt;
  }
  record.has_lifecycle_ = !in.null();
  if (record.has_lifecycle_ && !nested.lifecycle()) return std::nullopt;
  if (!in.literal(",\"completedLifecycle\":") || !nested.completion()) return std::nullopt;
  record.middle_.end = in.position();
  if (!decoded_member(in, ",\"status\":", record.status_) || !in.literal(",\"error\":") ||
      !(in.null() || in.string())) {
    return std::nullopt;
  }
  record.tail_.begin = in.position();
  if (!in.literal(",\"remote\":") || !in.value(1) || !in.literal("}") || !in.at_end()) return std::nullopt;
  record.tail_.end = in.position();
  record.payload_ = std::move(payload);
  return record;
}

SyncResult<RecordText> RecordText::read(std::string payload) {
  if (auto known = recall(payload)) return std::move(*known);
  auto kept = from_compact(payload);
  if (kept) return std::move(*kept);
  // Another form of the same record (white space, unknown keys, other escapes, a row of an older
  // writer), or no record at all: the full reader decides, and its record is encoded anew.
  auto record = DocumentBundle::read(payload);
  if (!record) return record.failure();
  auto compact = record->compact();
  if (!compact) return compact.failure();
  auto encoded = from_compact(*compact);
  if (!encoded) return fail(SyncError::decode("The journal record could not be encoded again."));
  return std::move(*encoded);
}

void RecordText::remember(RecordText record) {
  Remembered& kept = remembered();
  std::lock_guard lock(kept.mutex);
  std::erase_if(kept.records, [&](const RecordText& r) { return r.path_ == record.path_; });
  if (kept.records.size() == kRememberedRecords) kept.records.erase(kept.records.begin());
  kept.records.push_back(std::move(record));
}

std::optional<RecordText> RecordText::recall(const std::string& payload) {
  Remembered& kept = remembered();
  std::lock_guard lock(kept.mutex);
  for (const RecordText& record : kept.records) {
    if (record.payload_ == payload) return record;
  }
  return std::nullopt;
}

std::optional<std::string> RecordText::wanted_page_text() const {
  if (pending_content_.end != 0) return decode_compact_string(text(pending_content_));
  auto revision = parse_bounded_json(text(revision_));
  if (!revision) return std::nullopt;
  return text_member(*revision, "content");
}

SyncResult<StagedText> RecordText::staged(std::int64_t version, std::string_view disk_hash,
                                          std::string_view status, const std::optional<std::string>& error,
                                          const std::string& content, std::string_view metadata_text,
                                          std::string_view key) const {
  StagedText out;
  RecordText& staged = out.record_;
  staged.actor_id_ = actor_id_;
  staged.document_id_ = document_id_;
  staged.path_ = path_;
  staged.disk_hash_ = disk_hash;
  staged.status_ = status;
  staged.version_ = version;
  staged.has_lifecycle_ = has_lifecycle_;
  std::string& text = staged.payload_;
  text.reserve(payload_.size() + content.size() + metadata_text.size() + 256);
  text.append(this->text(head_));
  staged.head_ = Span{0, text.size()};
  staged.revision_ = revision_;  // inside the head, which starts the text here too
  text += ",\"version\":";
  text += std::to_string(version);
  text += ",\"diskHash\":";
  out.disk_hash_at_ = text.size();
  bool valid = append_compact_json_string(text, disk_hash);
  out.disk_hash_size_ = text.size() - out.disk_hash_at_;
  text += ",\"pending\":{\"version\":";
  text += std::to_string(version);
  text += ",\"content\":";
  staged.pending_content_.begin = text.size();
  if (!append_compact_json_string(text, content)) return fail(invalid_text(content));
  staged.pending_content_.end = text.size();
  text += ",\"metadata\":";
  text.append(metadata_text);
  text += ",\"idempotencyKey\":";
  valid = append_compact_json_string(text, key) && valid;
  text += '}';
  staged.middle_.begin = text.size();
  text.append(this->text(middle_));
  staged.middle_.end = text.size();
  text += ",\"status\":";
  valid = append_compact_json_string(text, status) && valid;
  text += ",\"error\":";
  if (error) {
    valid = append_compact_json_string(text, *error) && valid;
  } else {
    text += "null";
  }
  staged.tail_.begin = text.size();
  text.append(this->text(tail_));
  staged.tail_.end = text.size();
  if (!valid) return fail(SyncError::decode("A text of the staged record is not valid UTF-8."));
  return out;
}

void StagedText::set_disk_hash(std::string_view hex) {
  std::string quoted;
  quoted.reserve(hex.size() + 2);
  quoted += '"';
  quoted += hex;
  quoted += '"';
  record_.payload_.replace(disk_hash_at_, disk_hash_size_, quoted);
  // Everything after the value moves with it: the staged content, the middle and the tail.
  const auto shift = [&](RecordText::Span& span) {
    span.begin = span.begin - disk_hash_size_ + quoted.size();
    span.end = span.end - disk_hash_size_ + quoted.size();
  };
  shift(record_.pending_content_);
  shift(record_.middle_);
  shift(record_.tail_);
  disk_hash_size_ = quoted.size();
  record_.disk_hash_ = hex;
}

}  // namespace noteloom::sync::document_bundles
