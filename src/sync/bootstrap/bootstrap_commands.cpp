// The first-download command, sync_initial_download: fills a new vault folder from the cloud.
#include <filesystem>

#include "lib/command.h"
#include "sync/bootstrap/initial_download.h"

namespace noteloom::sync::bootstrap {
namespace {

CommandReply sync_initial_download(const CommandCall& call) {
  auto vault_path = call.required<std::string>("vaultPath");
  if (!vault_path) return vault_path.failure();
  auto report = initial_download(std::filesystem::path(*vault_path));
  if (!report) return fail(report.error().display_text());
  return report->to_json();
}

const CommandRegistration kBootstrapCommands{{
    {"sync_initial_download", CommandMode::kAsync, sync_initial_download},
}};

}  // namespace
}  // namespace noteloom::sync::bootstrap
