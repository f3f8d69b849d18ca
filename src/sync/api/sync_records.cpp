#include "sync/api/sync_records.h"

#include "sync/api/strict_json.h"

namespace noteloom::sync {

Result<VaultEvent> VaultEvent::from_json(const Json& value) {
  WireObject in(value, "VaultEvent");
  VaultEvent out;
  out.seq = in.int64("seq");
  out.op = in.text("op");
  out.path = in.text("path");
  out.content_hash = in.optional_text("content_hash");
  out.device_id = in.optional_text("device_id");
  out.origin = in.optional_text("origin");
  out.created_at = in.text("created_at");
  if (!in.ok()) return fail(in.error());
  return out;
}

Result<ChangesResponse> ChangesResponse::from_json(const Json& value) {
  WireObject in(value, "ChangesResponse");
  ChangesResponse out;
  out.events = in.records<VaultEvent>("events");
  out.next_cursor = in.int64("next_cursor");
  out.head = in.int64("head");
  out.has_more = in.boolean("has_more");
  if (!in.ok()) return fail(in.error());
  return out;
}

Result<api::PageContent> api::PageContent::from_json(const Json& value) {
  WireObject in(value, "PageContent");
  PageContent out;
  out.document_id = in.optional_text("document_id");
  out.path = in.text("path");
  out.title = in.text("title");
  out.area = in.text("area");
  out.type = in.text_or_empty("type");
  out.content = in.text("content");
  out.content_hash = in.text_or_empty("content_hash");
  out.confidence = in.text_or_empty("confidence");
  out.tags = in.texts_or_empty("tags");
  out.created_at = in.text_or_empty("created_at");
  out.updated_at = in.text_or_empty("updated_at");
  if (!in.ok()) return fail(in.error());
  return out;
}

Result<PageResponse> PageResponse::from_json(const Json& value) {
  WireObject in(value, "PageResponse");
  PageResponse out;
  out.page = in.record<api::PageContent>("page");
  if (!in.ok()) return fail(in.error());
  return out;
}

Result<FileContent> FileContent::from_json(const Json& value) {
  WireObject in(value, "FileContent");
  FileContent out;
  out.path = in.text("path");
  out.content_base64 = in.text("content_base64");
  out.content_hash = in.text("content_hash");
  out.mime_type = in.optional_text("mime_type");
  out.size_bytes = in.optional_int64("size_bytes");
  if (!in.ok()) return fail(in.error());
  return out;
}

Result<FileResponse> FileResponse::from_json(const Json& value) {
  WireObject in(value, "FileResponse");
  FileResponse out;
  out.file = in.record<FileContent>("file");
  if (!in.ok()) return fail(in.error());
  return out;
}

Result<WriteResponse> WriteResponse::from_json(const Json& value) {
  WireObject in(value, "WriteResponse");
  WriteResponse out;
  out.success = in.boolean("success");
  out.path = in.text("path");
  out.content_hash = in.text("content_hash");
  out.seq = in.int64("seq");
  if (!in.ok()) return fail(in.error());
  return out;
}

Result<DeleteResponse> DeleteResponse::from_json(const Json& value) {
  WireObject in(value, "DeleteResponse");
  DeleteResponse out;
  out.success = in.boolean("success");
  out.seq = in.int64("seq");
  if (!in.ok()) return fail(in.error());
  return out;
}

Result<FolderMovedFile> FolderMovedFile::from_json(const Json& value) {
  WireObject in(value, "FolderMovedFile");
  FolderMovedFile out;
  out.from = in.text("from");
  out.to = in.text("to");
  out.content_hash = in.optional_text("content_hash");
  if (!in.ok()) return fail(in.error());
  return out;
}

Result<FolderMoveResponse> FolderMoveResponse::from_json(const Json& value) {
  WireObject in(value, "FolderMoveResponse");
  FolderMoveResponse out;
  out.moves = in.records<FolderMovedFile>("moves");
  out.seq = in.int64("seq");
  if (!in.ok()) return fail(in.error());
  return out;
}

std::string FolderMoveResponse::to_stored_text() const {
  OrderedJson moved = OrderedJson::array();
  for (const auto& move : moves) {
    OrderedJson entry = OrderedJson::object();
    entry["from"] = move.from;
    entry["to"] = move.to;
    entry["content_hash"] = move.content_hash ? OrderedJson(*move.content_hash) : OrderedJson(nullptr);
    moved.push_back(std::move(entry));
  }
  OrderedJson out = OrderedJson::object();
  out["moves"] = std::move(moved);
  out["seq"] = seq;
  return out.dump(-1, ' ', /*ensure_ascii=*/false, OrderedJson::error_handler_t::replace);
}

Result<FolderMoveResponse> FolderMoveResponse::from_stored_text(std::string_view text) {
  return read_record<FolderMoveResponse>(text);
}

}  // namespace noteloom::sync
