// The attachment store's commands: attachment_import, attachment_list and attachment_info, and
// open_attachment. The list, info and open run in place on the main thread inside the dispatcher.
// The import runs on a worker, so a large import never holds the main thread: a chunk is written
// there, and the finish (hashing and flushing the whole file) is handed to the blocking pool. The
// store's per-import lock keeps the calls of one import from overlapping. Arguments are read in
// the order each command declares them.
#include <cstdint>
#include <string>
#include <vector>

#include "attachment_files/attachment_open.h"
#include "attachment_files/attachment_store.h"
#include "lib/base64.h"
#include "lib/command.h"
#include "lib/task_runtime.h"

namespace noteloom::attachment_files {
namespace {

// The longest Base64 text of one chunk: the padded encoding of kMaxChunkBytes.
constexpr std::size_t kMaxChunkText = (kMaxChunkBytes + 2) / 3 * 4;

// A chunk's bytes: an array of byte values, or the same bytes as standard padded Base64 text, which
// the web UI sends (a third of the array's text, parsed as one string instead of a million
// numbers). Text longer than the largest chunk's encoding is refused before it is decoded.
Result<std::vector<std::uint8_t>> chunk_bytes(const CommandCall& call) {
  auto text = call.required<std::string>("data");
  if (!text) return call.required<std::vector<std::uint8_t>>("data");
  if (text->size() > kMaxChunkText) return fail(kInvalidImportText);
  auto decoded = base64_decode(*text);
  if (!decoded) return fail("The chunk of the chosen file is not valid Base64 text.");
  return std::vector<std::uint8_t>(decoded->begin(), decoded->end());
}

CommandReply import_call(const CommandCall& call) {
  auto vault = call.required<std::string>("vaultPath");
  if (!vault) return vault.failure();
  auto id = call.required<std::string>("id");
  if (!id) return id.failure();
  auto name = call.required<std::string>("name");
  if (!name) return name.failure();
  auto total = call.required<std::uint64_t>("total");
  if (!total) return total.failure();
  auto offset = call.required<std::uint64_t>("offset");
  if (!offset) return offset.failure();
  auto data = chunk_bytes(call);
  if (!data) return data.failure();
  auto finish = call.optional<std::string>("finish");
  if (!finish) return finish.failure();
  auto cancel = call.required<bool>("cancel");
  if (!cancel) return cancel.failure();
  const bool finishing = finish->has_value() && !*cancel;
  const ImportCall import{std::move(*id), std::move(*name),   *total, *offset,
                          *data,          std::move(*finish), *cancel};
  if (!finishing) {
    auto reply = attachment_import(*vault, import);
    if (!reply) return reply.failure();
    return Json(std::move(*reply));
  }
  // The finish hashes and flushes the whole file: long file work, for the blocking pool.
  auto joined = TaskRuntime::shared().run_blocking([&] { return attachment_import(*vault, import); });
  if (!joined) return fail("Failed to join attachment import task: " + joined.error());
  if (!*joined) return joined->failure();
  return Json(std::move(**joined));
}

const CommandRegistration kAttachmentCommands{{
    {"open_attachment", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       auto attachment = call.required<std::string>("attachmentPath");
       if (!attachment) return attachment.failure();
       if (auto opened = open_attachment(*vault, *attachment); !opened) return opened.failure();
       return Json(nullptr);
     }},
    {"attachment_import", CommandMode::kAsync, import_call},
    {"attachment_list", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       auto records = attachment_list(*vault);
       if (!records) return records.failure();
       Json list = Json::array();
       for (const auto& record : *records) list.push_back(to_json(record));
       return list;
     }},
    {"attachment_info", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       auto path = call.required<std::string>("attachmentPath");
       if (!path) return path.failure();
       auto record = attachment_info(*vault, *path);
       if (!record) return record.failure();
       return to_json(*record);
     }},
}};

}  // namespace
}  // namespace noteloom::attachment_files
