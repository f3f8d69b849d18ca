// The commands of the guarded page and folder writes and of the wikilink rewrite. All run in place
// on the main thread inside the dispatcher; arguments are read in the order each command declares
// them and the first bad one ends the call before anything is touched. An operation's error text
// is passed on unchanged.
#include <array>
#include <optional>
#include <string>

#include "lib/command.h"
#include "vault/guarded_writes.h"
#include "vault/wikilink_rewrite.h"

namespace noteloom::vault {
namespace {

template <std::size_t N>
using Args = std::array<std::string, N>;

// The text arguments `keys`, read in order; the first missing or mistyped one fails.
template <std::size_t N>
Result<Args<N>> read_args(const CommandCall& call, const std::array<const char*, N>& keys) {
  Args<N> values;
  for (std::size_t i = 0; i < N; ++i) {
    auto value = call.required<std::string>(keys[i]);
    if (!value) return value.failure();
    values[i] = std::move(*value);
  }
  return values;
}

CommandReply unit_reply(const Status<>& status) {
  if (!status) return status.failure();
  return null_reply();
}

// A command with two text arguments (the vault and one path) and a unit result.
template <Status<> (*Operation)(const std::filesystem::path&, std::string_view)>
CommandReply one_path(const CommandCall& call, const char* key) {
  auto args = read_args<2>(call, {"vaultPath", key});
  if (!args) return args.failure();
  return unit_reply(Operation((*args)[0], (*args)[1]));
}

Status<> trash_item_real(const std::filesystem::path& vault, std::string_view item) {
  return trash_item(vault, item);
}

const CommandRegistration kGuardedWriteCommands{{
    {"write_page", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto args = read_args<3>(call, {"vaultPath", "pagePath", "content"});
       if (!args) return args.failure();
       return unit_reply(write_page((*args)[0], (*args)[1], (*args)[2]));
     }},
    {"create_page", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto args = read_args<3>(call, {"vaultPath", "pagePath", "title"});
       if (!args) return args.failure();
       return unit_reply(create_page((*args)[0], (*args)[1], (*args)[2]));
     }},
    {"create_page_content", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto args = read_args<3>(call, {"vaultPath", "pagePath", "content"});
       if (!args) return args.failure();
       return unit_reply(create_page_content((*args)[0], (*args)[1], (*args)[2]));
     }},
    {"delete_page", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply { return one_path<delete_page>(call, "pagePath"); }},
    {"rename_page", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto args = read_args<3>(call, {"vaultPath", "oldPath", "newPath"});
       if (!args) return args.failure();
       return unit_reply(rename_page((*args)[0], (*args)[1], (*args)[2]));
     }},
    {"trash_item", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply { return one_path<trash_item_real>(call, "itemPath"); }},
    {"delete_folder", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply { return one_path<delete_folder>(call, "folderPath"); }},
    {"rename_folder", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto args = read_args<3>(call, {"vaultPath", "oldPath", "newPath"});
       if (!args) return args.failure();
       return unit_reply(rename_folder((*args)[0], (*args)[1], (*args)[2]));
     }},
    {"update_wikilinks", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto args = read_args<3>(call, {"vaultPath", "oldName", "newName"});
       if (!args) return args.failure();
       // Paths and titles are optional: with them, links by path and by title follow the rename too.
       const std::array<const char*, 4> keys{"oldPath", "newPath", "oldTitle", "newTitle"};
       std::array<std::optional<std::string>, 4> more;
       for (std::size_t i = 0; i < keys.size(); ++i) {
         auto value = call.optional<std::string>(keys[i]);
         if (!value) return value.failure();
         more[i] = std::move(*value);
       }
       const PageRename rename{(*args)[1],           (*args)[2], more[0].value_or(""),
                               more[1].value_or(""), more[2],    more[3]};
       return Json(update_wikilinks((*args)[0], rename));
     }},
}};

}  // namespace
}  // namespace noteloom::vault
