// read_attachment: an attachment's bytes for the in-app preview, from the vault or, when not yet
// downloaded, from the linked vault's cloud copy.
#include <string>

#include "attachment_files/attachment_read.h"
#include "lib/command.h"
#include "lib/task_runtime.h"

namespace noteloom::attachment_files {
namespace {

CommandReply read_attachment(const CommandCall& call) {
  auto vault_path = call.required<std::string>("vaultPath");
  if (!vault_path) return vault_path.failure();
  auto attachment_path = call.required<std::string>("attachmentPath");
  if (!attachment_path) return attachment_path.failure();

  auto joined = TaskRuntime::shared().run_blocking(
      [vault = *vault_path, relative = *attachment_path] { return read_local_attachment(vault, relative); });
  if (!joined) return fail("Failed to join attachment preview task: " + joined.error());
  if (*joined) return preview_reply(*attachment_path, **joined);
  if (joined->error() != kNotDownloaded) return fail(joined->error());

  auto cloud = preview_cloud_attachment(*vault_path, *attachment_path);
  if (!cloud) return cloud.failure();
  return preview_reply(*attachment_path, *cloud);
}

const CommandRegistration kAttachmentReadCommands{{
    {"read_attachment", CommandMode::kAsync, read_attachment},
}};

}  // namespace
}  // namespace noteloom::attachment_files
