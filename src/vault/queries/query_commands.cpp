// The whole-vault query commands. Each runs as a task that reads its arguments and hands the scan
// to the blocking pool; a scan that dies is reported with the command's "Failed to join" text.
#include <filesystem>
#include <string>

#include "lib/command.h"
#include "lib/reply_text.h"
#include "lib/task_runtime.h"
#include "vault/queries/backlinks.h"
#include "vault/queries/link_graph.h"
#include "vault/queries/page_metadata.h"
#include "vault/queries/page_search.h"
#include "vault/queries/property_registry.h"
#include "vault/queries/vault_stats.h"

namespace noteloom::vault {
namespace {

// Runs `scan` on the blocking pool; its result is a Json value or an error text.
template <typename Scan>
CommandReply run_scan(const char* join_failure, Scan scan) {
  // Two layers of result: the outer one fails only when the task itself could not be completed,
  // the inner CommandReply is what the scan returned, success or failure.
  Result<CommandReply> joined = TaskRuntime::shared().run_blocking(std::move(scan));
  // The error is appended directly, so each prefix has to end with its own colon and space.
  if (!joined) return fail(join_failure + joined.error());
  // A failure the scan returned itself also leaves here, unchanged and without the join prefix.
  return std::move(*joined);
}

// Nothing here refers to this object by name; the table takes effect through its construction at
// namespace scope. Each handler reads its arguments in order and returns the first failure before
// a scan is started, so no scan runs with a missing argument.
const CommandRegistration kVaultQueryCommands{{
    {"search_vault", CommandMode::kAsync,
     [](const CommandCall& call) -> CommandReply {
       // With both arguments missing, the failure for vaultPath is the one reported, as it is read
       // first.
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       auto query = call.required<std::string>("query");
       if (!query) return query.failure();
       // The strings are moved into the closure, so the scan owns its arguments and does not refer
       // to the handler's locals from a pool thread.
       return run_scan("Failed to join vault search: ",
                       [vault = std::move(*vault), query = std::move(*query)] {
                         // The explicit CommandReply gives the lambda the return type run_scan
                         // needs; with a single return no trailing type has to be written.
                         return CommandReply(list_to_json(search_vault_blocking(vault, query)));
                       });
     }},
    {"get_all_pages", CommandMode::kAsync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       return run_scan("Failed to join page title scan: ", [vault = std::move(*vault)] {
         return CommandReply(page_list_to_json(get_all_pages_blocking(vault)));
       });
     }},
    {"get_pages_with_tag", CommandMode::kAsync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       auto tag = call.required<std::string>("tag");
       if (!tag) return tag.failure();
       return run_scan("Failed to join tag page scan: ", [vault = std::move(*vault), tag = std::move(*tag)] {
         // Same reply shape as get_all_pages: an array of [title, path] pairs.
         return CommandReply(page_list_to_json(get_pages_with_tag_blocking(vault, tag)));
       });
     }},
    {"get_backlinks", CommandMode::kAsync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       auto target = call.required<std::string>("targetPath");
       if (!target) return target.failure();
       // The returns inside differ in type, a failure and a Json value, so the lambda has to name
       // CommandReply for both to convert.
       return run_scan("Failed to join backlink scan: ",
                       [vault = std::move(*vault), target = std::move(*target)]() -> CommandReply {
                         auto found = get_backlinks_blocking(vault, target);
                         if (!found) return found.failure();
                         return list_to_json(*found);
                       });
     }},
    {"count_backlinks", CommandMode::kAsync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       auto target = call.required<std::string>("targetPath");
       if (!target) return target.failure();
       return run_scan("Failed to join backlink count: ",
                       [vault = std::move(*vault), target = std::move(*target)]() -> CommandReply {
                         auto count = count_backlinks_blocking(vault, target);
                         if (!count) return count.failure();
                         // The reply is the bare count, not an object around it.
                         return Json(*count);
                       });
     }},
    {"get_vault_stats", CommandMode::kAsync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       return run_scan("Failed to join vault stats scan: ", [vault = std::move(*vault)] {
         return CommandReply(to_json(get_vault_stats_blocking(vault)));
       });
     }},
    {"get_all_pages_metadata", CommandMode::kAsync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       return run_scan("Failed to join page metadata scan: ", [vault = std::move(*vault)]() -> CommandReply {
         // Filled by the metadata scan and handed on to release_by_maker together with the pages
         // it describes.
         std::vector<std::uint16_t> made_by;
         auto pages = get_all_pages_metadata_blocking(vault, ScanThreads{}, &made_by);
         if (!pages) return pages.failure();
         // The text has to be made before the pages are released, since it is written from their
         // members. The parts hold their own copy of it, so the reply does not need the pages
         // afterwards.
         TextParts text = page_metadata_json_parts(*pages);
         release_by_maker(*pages, made_by, ScanThreads{});
         return prepared_json(std::move(text));
       });
     }},
    {"build_property_registry", CommandMode::kAsync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       return run_scan(
           "Failed to join property registry scan: ", [vault = std::move(*vault)]() -> CommandReply {
             // Runs with the default ScanThreads; a failed walk of the vault comes back as this
             // command's failure.
             auto registry = build_property_registry_blocking(vault);
             if (!registry) return registry.failure();
             // Goes through a Json value, unlike the metadata and graph replies, whose text is
             // written directly.
             return registry_to_json(*registry);
           });
     }},
    {"get_graph_data", CommandMode::kAsync,
     [](const CommandCall& call) -> CommandReply {
       auto vault = call.required<std::string>("vaultPath");
       if (!vault) return vault.failure();
       return run_scan("Failed to join graph scan: ", [vault = std::move(*vault)]() -> CommandReply {
         // The scan already yields finished JSON text, so it is moved into the reply without
         // building or parsing a Json value.
         auto text = get_graph_json_blocking(vault, ScanThreads{});
         if (!text) return text.failure();
         return prepared_json(std::move(*text));
       });
     }},
}};

}  // namespace
}  // namespace noteloom::vault
