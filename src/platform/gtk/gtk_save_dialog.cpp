/*
 * Shows a native save dialog on the main context and passes the chosen path to the caller's
 * callback. The request travels in a heap-allocated job to the main context, and the callback then
 * moves to a second object that waits for the response. Each is freed by the function that
 * receives it.
 */
#include "platform/gtk/gtk_save_dialog.h"

#include <memory>
#include <string>

namespace noteloom::platform::gtk {
namespace {

struct PendingSave {
  SaveDialogCallback answer;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingSave> pending(static_cast<PendingSave*>(data));
  // Stays without a destination on a cancel, or when the chooser has no local file name to give.
  SaveDialogAnswer answer;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)); name != nullptr) {
      answer.destination = std::string(name);
      g_free(name);
    }
  }
  pending->answer(std::move(answer));
  // Drops the reference from creating the dialog, which its parent window does not own.
  g_object_unref(dialog);
}

}  // namespace

void GtkSaveDialog::show(const SaveDialogRequest& request, SaveDialogCallback answer) {
  struct Job {
    GtkSaveDialog* self;
    SaveDialogRequest request;
    SaveDialogCallback answer;
  };
  auto* queued = new Job{this, request, std::move(answer)};
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        std::unique_ptr<Job> job(static_cast<Job*>(data));
        // Asked for when the job runs, since the window may have closed while it was queued.
        GtkWindow* parent = job->self->parent_();
        if (parent == nullptr) return G_SOURCE_REMOVE;  // the window has closed: no answer
        GtkFileChooserNative* dialog =
            gtk_file_chooser_native_new(job->request.title.empty() ? "Save" : job->request.title.c_str(),
                                        parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_local_only(chooser, TRUE);
        // The chooser accepts an existing file without asking, so the callback may receive the
        // path of one.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
        if (!job->request.proposed_name.empty())
          gtk_file_chooser_set_current_name(chooser, job->request.proposed_name.c_str());
        // The job is freed when this function returns, but the answer comes later, so the callback
        // needs a new owner.
        auto* pending = new PendingSave{std::move(job->answer)};
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
        return G_SOURCE_REMOVE;
      },
      queued, nullptr);
}

}  // namespace noteloom::platform::gtk
