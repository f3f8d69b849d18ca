/*
 * Builds and serializes the stored documents that the fake service answers with. Content changes
 * go through append_revision, which stamps, hashes and pushes a revision; document_json and
 * revision_json then read the newest one back as the answer. The error helpers give refusals one
 * shape, with a message and a code, and utf16_range turns client positions into byte offsets of
 * the stored UTF-8 text.
 */
#include "fake_cloud/document_records.h"

#include <openssl/rand.h>

#include <stdexcept>

#include "fake_cloud/cloud_state.h"

namespace noteloom::testing::documents {

std::string new_uuid() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  // The high nibble becomes the version: 0xAB turns into 0x4B.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  // The top two bits become the variant 10, so 0xFF turns into 0xBF.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

FakeResponse error(int status, std::string text, std::string code) {
  return FakeResponse::json({{"error", std::move(text)}, {"code", std::move(code)}}, status);
}

FakeResponse not_found() { return error(404, "Document not found.", "NOT_FOUND"); }

FakeResponse invalid_body(std::string text) { return error(400, std::move(text), "INVALID_BODY"); }

bool is_text(const Json& body, const char* key) { return body.contains(key) && body[key].is_string(); }

bool is_text_or_null(const Json& body, const char* key) {
  return body.contains(key) && (body[key].is_string() || body[key].is_null());
}

Json revision_json(const Document& document, const Revision& revision) {
  Json out{{"id", revision.id},
           {"number", revision.number},
           {"documentId", document.id},
           {"content", revision.content},
           {"metadata", revision.metadata},
           {"contentHash", revision.content_hash},
           {"createdAt", revision.created_at},
           {"reason", revision.reason}};
  // Merged last, so a key in extra replaces a standard field of the same name.
  out.update(revision.extra);
  return out;
}

Json document_json(const Document& document, const std::string& role) {
  // Reads revisions.back(), so the document must already hold a revision.
  const Revision& current = document.current();
  return {{"document",
           {{"id", document.id},
            {"ownerId", document.owner_id},
            {"path", document.path},
            {"revisionId", current.id},
            {"trashedAt", document.trashed_at ? Json(*document.trashed_at) : Json(nullptr)},
            {"createdAt", document.created_at},
            {"updatedAt", document.updated_at}}},
          {"role", role},
          {"revision", revision_json(document, current)}};
}

void append_revision(Document& document, std::string content, Json metadata, std::string reason) {
  Revision revision{.id = new_uuid(),
                    .number = static_cast<std::int64_t>(document.revisions.size()) + 1,
                    .content = std::move(content),
                    .metadata = std::move(metadata),
                    .content_hash = "",
                    .created_at = now_iso(),
                    .reason = std::move(reason)};
  // Hashes the revision's own field, because the content parameter has been moved from by now.
  revision.content_hash = FakeCloud::sha256_hex(revision.content);
  document.updated_at = revision.created_at;
  // The push may reallocate the vector, so a reference taken from current() before this call must
  // not be used after it.
  document.revisions.push_back(std::move(revision));
}

std::optional<ByteRange> utf16_range(std::string_view text, std::int64_t from, std::int64_t to) {
  if (from < 0 || to < from) return std::nullopt;
  std::optional<std::size_t> begin;
  std::optional<std::size_t> end;
  std::int64_t units = 0;
  std::size_t at = 0;
  while (true) {
    // A bound is found only when the count lands on it exactly. In "é 🙂 x" the count goes 0, 1, 2,
    // 4, 5, 6, so 2 to 4 gives bytes 3 to 7, while 3 is stepped over and yields nullopt.
    if (units == from) begin = at;
    if (units == to) end = at;
    // The bounds are tested before the end of the text, so a range that ends exactly at the end is
    // accepted.
    if (end || at >= text.size() || units > to) break;
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    units += length == 4 ? 2 : 1;  // a character past U+FFFF is a surrogate pair
    // Clamped so that a character cut short at the end cannot push the offset past the text.
    at = std::min(at + length, text.size());
  }
  if (!begin || !end) return std::nullopt;
  return ByteRange{*begin, *end};
}

}  // namespace noteloom::testing::documents
