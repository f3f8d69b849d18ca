// The attachment store's commands: attachment_import, attachment_list and attachment_info, and
// open_attachment. All run in place on the main thread inside the dispatcher (so the calls of one
// import never overlap); arguments are read in the order each command declares them.
#include <cstdint>
#include <string>
#include <vector>

#include "attachment_files/attachment_open.h"
#include "attachment_files/attachment_store.h"
#include "lib/command.h"

namespace noteloom::attachment_files {
namespace {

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
    {"attachment_import", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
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
       auto data = call.required<std::vector<std::uint8_t>>("data");
       if (!data) return data.failure();
       auto finish = call.optional<std::string>("finish");
       if (!finish) return finish.failure();
       auto cancel = call.required<bool>("cancel");
       if (!cancel) return cancel.failure();
       ImportCall import{std::move(*id), std::move(*name),   *total, *offset,
                         *data,          std::move(*finish), *cancel};
       auto reply = attachment_import(*vault, import);
       if (!reply) return reply.failure();
       return Json(std::move(*reply));
     }},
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
