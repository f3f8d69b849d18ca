// The vault directory commands: argument binding and where each runs.
//
// In-place commands run on the main thread inside the dispatcher. open_vault and read_page run
// as tasks that hand their file work to the blocking pool and wait for it; a pooled job that dies
// fails the command with "Failed to join <what>: " and the job's own description. Arguments are
// read in the order each command declares them; the first bad one ends the call before anything
// is touched.
#include <cstdint>
#include <string>
#include <vector>

#include "lib/command.h"
#include "lib/reply_text.h"
#include "lib/task_runtime.h"
#include "vault/external_open.h"
#include "vault/favorites.h"
#include "vault/folder_tree.h"
#include "vault/new_vault.h"
#include "vault/page_read.h"
#include "vault/settings_file.h"
#include "vault/templates.h"
#include "vault/vault_files.h"
#include "vault/vault_folders.h"

namespace noteloom::vault {
namespace {

using Strings = std::vector<std::string>;

CommandReply unit_reply(const Status<>& status) {
  if (!status) return status.failure();
  return null_reply();
}

template <typename T>
CommandReply value_reply(Result<T> result) {
  if (!result) return std::move(result).failure();
  return Json(std::move(*result));
}

// Runs `work` (returning Result<R>) on the blocking pool; a job that dies becomes `join_text`
// followed by its description.
template <typename F>
auto on_blocking_pool(const char* join_text, F work) -> std::invoke_result_t<F> {
  auto joined = TaskRuntime::shared().run_blocking(std::move(work));
  if (!joined) return fail(std::string(join_text) + joined.error());
  return std::move(*joined);
}

const CommandRegistration kVaultDirectoryCommands{{
    {"open_vault", CommandMode::kAsync,
     [](const CommandCall& call) -> CommandReply {
       auto path = call.required<std::string>("path");
       if (!path) return path.failure();
       // A large vault's tree is written as reply text directly: a JSON value per node would cost
       // more than the walk.
       auto text = on_blocking_pool("Failed to join vault tree scan: ",
                                    [vault = std::move(*path)] { return open_vault_json_text(vault); });
       if (!text) return text.failure();
       return prepared_json({std::move(*text)});
     }},
    {"read_page", CommandMode::kAsync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       auto page = call.required<std::string>("pagePath");
       if (!page) return page.failure();
       auto content = on_blocking_pool(
           "Failed to join page read: ",
           [vault = std::move(*vault), page = std::move(*page)] { return read_page_blocking(vault, page); });
       if (!content) return content.failure();
       return to_json(*content);
     }},
    {"create_new_vault", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto path = call.required<std::string>("path");
       if (!path) return path.failure();
       return unit_reply(create_new_vault(*path));
     }},
    {"rename_vault", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       auto name = call.required<std::string>("newName");
       if (!name) return name.failure();
       return value_reply(rename_vault(*vault, *name));
     }},
    {"open_in_finder", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto path = call.required<std::string>("path");
       if (!path) return path.failure();
       return unit_reply(open_in_finder(*path));
     }},
    {"create_folder", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       auto folder = call.required<std::string>("folderPath");
       if (!folder) return folder.failure();
       return unit_reply(create_folder(*vault, *folder));
     }},
    {"check_path_exists", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       auto path = call.required<std::string>("path");
       if (!path) return path.failure();
       return Json(check_path_exists(*vault, *path));
     }},
    {"write_binary_file", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       auto file = call.required<std::string>("filePath");
       if (!file) return file.failure();
       auto data = call.required<std::vector<std::uint8_t>>("data");
       if (!data) return data.failure();
       return unit_reply(write_binary_file(*vault, *file, *data));
     }},
    {"read_settings", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       return value_reply(read_settings(*vault));
     }},
    {"write_settings", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       auto settings = call.required<std::string>("settingsJson");
       if (!settings) return settings.failure();
       return unit_reply(write_settings(*vault, *settings));
     }},
    {"get_favorites", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       return value_reply(get_favorites(*vault));
     }},
    {"set_favorites", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       auto favorites = call.required<Strings>("favorites");
       if (!favorites) return favorites.failure();
       return unit_reply(set_favorites(*vault, *favorites));
     }},
    {"toggle_favorite", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       auto page = call.required<std::string>("pagePath");
       if (!page) return page.failure();
       return value_reply(toggle_favorite(*vault, *page));
     }},
    {"list_templates", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       return value_reply(list_templates(*vault));
     }},
    {"read_template", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       auto name = call.required<std::string>("name");
       if (!name) return name.failure();
       return value_reply(read_template(*vault, *name));
     }},
    {"ensure_default_templates", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       return unit_reply(ensure_default_templates(*vault));
     }},
    {"open_external_url", CommandMode::kSync,
     [](const CommandCall& call) -> CommandReply {
       auto url = call.required<std::string>("url");
       if (!url) return url.failure();
       return unit_reply(open_external_url(*url));
     }},
}};

}  // namespace
}  // namespace noteloom::vault
