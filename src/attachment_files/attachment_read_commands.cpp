// read_attachment: an attachment's bytes for the in-app preview, from the vault or, when not yet
// downloaded, from the linked vault's cloud copy. attachment_save_original: a verified copy of an
// attachment at a place chosen in the native save dialog.
//
// The save checks the account and linked vault before and after the dialog, so that a sign-out or
// a vault switch while the dialog is open cannot copy a file of the old vault.
#include <future>
#include <memory>
#include <string>

#include "attachment_files/attachment_paths.h"
#include "attachment_files/attachment_read.h"
#include "attachment_files/attachment_save.h"
#include "attachment_files/cloud_attachment_source.h"
#include "lib/command.h"
#include "lib/task_runtime.h"
#include "platform/save_dialog.h"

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

  auto cloud = preview_cloud_attachment(cloud_attachment_source(), *vault_path, *attachment_path);
  if (!cloud) return cloud.failure();
  return preview_reply(*attachment_path, *cloud);
}

// The dialog's answer, or nullopt when it went away without one. Blocks this worker only.
std::optional<platform::SaveDialogAnswer> ask_destination(const platform::SaveDialogRequest& request) {
  auto promise = std::make_shared<std::promise<platform::SaveDialogAnswer>>();
  auto answered = promise->get_future();
  platform::SaveDialog* dialog = platform::current_save_dialog();
  if (dialog == nullptr) return std::nullopt;
  // Only the callback holds the promise: a dialog that drops it uncalled breaks the promise.
  dialog->show(request, [promise = std::move(promise)](platform::SaveDialogAnswer answer) {
    promise->set_value(std::move(answer));
  });
  try {
    return answered.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

CommandReply attachment_save_original(const CommandCall& call) {
  auto vault_path = call.required<std::string>("vaultPath");
  if (!vault_path) return vault_path.failure();
  auto expected_actor = call.required<std::string>("expectedActor");
  if (!expected_actor) return expected_actor.failure();
  auto attachment_path = call.required<std::string>("attachmentPath");
  if (!attachment_path) return attachment_path.failure();

  if (call.window_label() != "main") return fail("Open this file from the main NoteLoom window.");
  const CloudAttachmentSource& cloud = cloud_attachment_source();
  if (auto guarded = cloud.check_account(*vault_path, *expected_actor); !guarded) return guarded.failure();
  auto source = resolved(*vault_path, *attachment_path);
  if (!source) return source.failure();

  auto answer = ask_destination({"Save original file", source->filename().string(), call.window_label()});
  if (!answer) return fail("The Save dialog closed");
  if (auto guarded = cloud.check_account(*vault_path, *expected_actor); !guarded) return guarded.failure();
  if (!answer->destination) return Json(false);
  const std::filesystem::path destination(*answer->destination);
  if (!destination.is_absolute()) return fail("Choose a local file destination");

  auto joined = TaskRuntime::shared().run_blocking(
      [from = *source, to = destination] { return save_verified_copy(from, to); });
  if (!joined) return fail("Failed to join attachment save task: " + joined.error());
  if (!*joined) return joined->failure();
  return Json(true);
}

const CommandRegistration kAttachmentReadCommands{{
    {"read_attachment", CommandMode::kAsync, read_attachment},
    {"attachment_save_original", CommandMode::kAsync, attachment_save_original},
}};

}  // namespace
}  // namespace noteloom::attachment_files
