/*
 * Turns a document snapshot into a hidden preview window and later into a print dialog, with a
 * record in the shared preview map linking the steps. Prepare fetches the HTML, stores the record,
 * opens the window and waits for its load signal; open finds that record through the window label
 * and marks it opened. A record leaves the map when its window is destroyed, its expiry passes
 * unopened, its prepare fails or it is discarded. Window hooks take the map's lock themselves, so
 * the lock is released before window work starts.
 */
#include "native_print/print_actions.h"

#include <boost/url/parse.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "native_print/load_signal.h"
#include "native_print/main_thread.h"
#include "native_print/print_labels.h"
#include "native_print/print_preview.h"
#include "native_print/print_timing.h"
#include "native_print/supported.h"
#include "platform/preview_windows.h"
#include "sync/document_routes/document_routes.h"
#include "sync/engine/engine.h"
#include "sync/session/session_guards.h"
#include "vault/unicode_text.h"

namespace noteloom::native_print {
namespace {

using sync::SyncError;
using sync::SyncResult;

constexpr const char* kMainWindowOnly = "Print actions must start in the main NoteLoom workspace.";
constexpr const char* kInvalidSnapshot = "Invalid document print snapshot.";
constexpr const char* kWorkspaceClosed = "The NoteLoom workspace was closed. Print was cancelled.";
constexpr const char* kNoHtml = "The private print preview could not be prepared.";
constexpr const char* kTooLarge = "The document print preview exceeds the supported size.";
constexpr const char* kInvalidUrl = "Invalid print preview URL.";
constexpr const char* kAlreadyPreparing = "This print preview is already being prepared.";
constexpr const char* kTooMany = "Close an earlier print preview before opening another.";
// Ends in a colon because the reason follows: the window system's error, kNoWindowSystem or
// kWorkspaceClosed.
constexpr const char* kCouldNotOpen = "The document print preview could not open: ";
constexpr const char* kDidNotLoad = "The document print preview did not finish loading. Try Print again.";
constexpr const char* kInvalidPreview = "Invalid print preview.";
constexpr const char* kExpired = "This print preview expired.";
constexpr const char* kOwnerChanged = "The print preview owner changed or its dialog is already open.";
constexpr const char* kClosed = "The print preview was closed.";
constexpr const char* kNoWindowSystem = "This run of NoteLoom has no desktop window to show it in.";

// Counted in bytes of the stored string, not characters: 1024 bytes pass, 1025 are refused.
constexpr std::size_t kMaxDocumentPathBytes = 1024;

// Compares the label exactly, and each action calls it first, so a call from another window
// touches neither session nor map.
Status<SyncError> from_main_window(const std::string& caller_label) {
  if (caller_label != "main") return fail(SyncError::auth(kMainWindowOnly));
  return Unit{};
}

// Checks the form only: exactly 64 hex digits in either case. Whether the hash matches the
// document is not decided here.
bool is_content_hash(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// The request id is checked here because it later becomes the map key, the window label and the
// end of the preview URL.
bool valid_snapshot(const PrintSnapshot& snapshot) {
  return sync::document_routes::valid_export_id(snapshot.request_id) &&
         is_content_hash(snapshot.source_hash) && !snapshot.path.empty() &&
         snapshot.path.size() <= kMaxDocumentPathBytes;
}

// Resolves symlinks and dot segments, so two spellings of one folder, such as /a/b/../vault and
// /a/vault, compare equal when open checks the record. The folder must exist, otherwise the result
// is an I/O error.
SyncResult<std::string> canonical_vault_text(const std::string& vault_path) {
  std::error_code ec;
  const auto resolved = std::filesystem::canonical(vault_path, ec);
  if (ec) return fail(SyncError::io(ec));
  return vault::to_utf8_lossy(resolved.native());
}

// Removes the preview of `request_id` when it is still the one of `window_label`.
void forget_preview(const std::string& request_id, const std::string& window_label) {
  auto held = previews::lock();
  auto entry = held->find(request_id);
  if (entry != held->end() && entry->second.window_label == window_label) held->erase(entry);
}

// Closes the window of `window_label` if the window system is still there; failures are ignored.
void close_quietly(AppHandle& app, const std::string& window_label) {
  // Waits for the main loop, so it belongs on a worker. The returned true carries no meaning;
  // on_main needs a value to put in its promise.
  on_main<bool>(app, [window_label] {
    if (auto* windows = platform::current_preview_windows()) (void)windows->close(window_label);
    return true;
  });
}

// Reclaims a preview that was never opened once the expiry delay has passed.
void start_expiry(AppHandle& app, const std::string& request_id, const std::string& window_label) {
  // The task holds app by reference, so app must still exist when the delay ends. The label and id
  // are copied because the prepare has returned by then.
  start_after(print_timing().expiry, [&app, request_id, window_label] {
    bool removed = false;
    {
      // Testing opened and erasing under one lock settles the race with open: either open marks
      // the record first and it stays, or it is erased here and open reports it expired.
      auto held = previews::lock();
      auto entry = held->find(request_id);
      if (entry != held->end() && entry->second.window_label == window_label && !entry->second.opened) {
        held->erase(entry);
        removed = true;
      }
    }
    // The window system is gone once the application has ended its window: nothing left to close.
    if (removed && platform::current_preview_windows() != nullptr) {
      // Posted without waiting, so no worker is held up. The window system is looked up again
      // because it may end before the loop runs this.
      app.run_on_main([window_label] {
        if (auto* windows = platform::current_preview_windows()) (void)windows->close(window_label);
      });
    }
  });
}

// The file name the service gave the rendered document, when it gave one as text.
std::optional<std::string> reply_filename(const Json& reply) {
  auto name = reply.find("filename");
  if (name == reply.end() || !name->is_string()) return std::nullopt;
  return name->get<std::string>();
}

}  // namespace

SyncResult<std::string> native_print_prepare(const PrintSnapshot& snapshot, const std::string& caller_label,
                                             AppHandle& app) {
  if (auto main = from_main_window(caller_label); !main) return main.failure();
  if (auto gate = supported(); !gate) return gate.failure();
  if (!valid_snapshot(snapshot)) return fail(SyncError::other(kInvalidSnapshot));

  auto session = sync::native_bundle_session(snapshot.vault_path, snapshot.expected_actor);
  if (!session) return session.failure();
  const Json body = {
      {"requestId", snapshot.request_id}, {"path", snapshot.path}, {"sourceHash", snapshot.source_hash}};
  // Runs without the map's lock, so other previews can be served, opened or discarded during the
  // request.
  auto reply = (*session)->engine()->client().documents_request("POST", "/exports/preview", body);
  if (!reply) return reply.failure();
  // The request may have taken long: the account or the vault may have changed meanwhile.
  if (auto again = sync::native_bundle_session(snapshot.vault_path, snapshot.expected_actor); !again) {
    return again.failure();
  }

  // A missing window system passes this test and is reported by the open step below as
  // kNoWindowSystem. If the loop dropped the work there is no answer, which counts as a closed
  // workspace.
  const auto main_exists = on_main<bool>(app, [] {
    const auto* windows = platform::current_preview_windows();
    return windows == nullptr || windows->main_window_exists();
  });
  if (!main_exists.value_or(false)) return fail(SyncError::other(kWorkspaceClosed));

  // A reply that is not an object yields end(), so one test covers a wrong reply type and a
  // missing field.
  auto html = reply->is_object() ? reply->find("html") : reply->end();
  if (html == reply->end() || !html->is_string()) return fail(SyncError::other(kNoHtml));
  // The limit is 16 * 1024 * 1024 = 16777216 bytes; HTML of exactly that size is still accepted.
  if (html->get_ref<const std::string&>().size() > kMaxPreviewHtmlBytes) {
    return fail(SyncError::other(kTooLarge));
  }

  const std::string label = window_label_of(snapshot.request_id);
  const std::string url = preview_url_of(snapshot.request_id);
  // Only the success of the parse matters; the window is given the original string.
  if (!boost::urls::parse_uri(url)) return fail(SyncError::other(kInvalidUrl));
  const std::string title = preview_title(reply_filename(*reply));

  {
    // Both checks and the insertion share one lock, so two prepares cannot both take the last
    // place: with three previews held, one becomes the fourth and the other is refused. The
    // duplicate test comes first, so a repeated id gets its own message even when the map is full.
    auto held = previews::lock();
    if (held->contains(snapshot.request_id)) return fail(SyncError::other(kAlreadyPreparing));
    if (held->size() >= kMaxPreviews) return fail(SyncError::other(kTooMany));
    auto vault = canonical_vault_text(snapshot.vault_path);
    if (!vault) return vault.failure();
    // The record must exist before the window opens, because the scheme handler answers the page
    // request from it and would otherwise send a 404. The HTML is moved out of the reply, so
    // nothing below may read it there.
    held->emplace(snapshot.request_id, PrintPreview{.window_label = label,
                                                    .owner = snapshot.expected_actor,
                                                    .vault = std::move(*vault),
                                                    .html = std::move(html->get_ref<std::string&>()),
                                                    .opened = false});
  }

  // Shared with both hooks, which can fire after this function has returned, for instance when an
  // opened window is finally closed.
  auto signal = std::make_shared<LoadSignal>();
  platform::PreviewWindowHooks hooks{
      .loaded = [signal] { signal->fire(true); },
      .destroyed =
          [signal, request_id = snapshot.request_id, label] {
            // Forgets before firing, so the record is already gone when the waiting prepare wakes
            // up.
            forget_preview(request_id, label);
            signal->fire(false);
          },
  };
  const platform::PreviewWindowSetup setup{.label = label, .url = url, .title = title};
  auto built = on_main<Status<>>(app, [setup, hooks = std::move(hooks)]() mutable -> Status<> {
    auto* windows = platform::current_preview_windows();
    if (windows == nullptr) return fail(kNoWindowSystem);
    return windows->open_hidden(setup, std::move(hooks));
  });
  // An empty built means the loop dropped the work; a failure inside it comes from the window
  // system.
  if (!built || !*built) {
    // The expiry has not been started yet, so without this the failed preview would keep its place
    // in the map.
    forget_preview(snapshot.request_id, label);
    return fail(SyncError::other(kCouldNotOpen + (built ? built->error() : std::string(kWorkspaceClosed))));
  }
  // Started before the load wait, so its time includes loading: with the defaults of 60 and 20
  // seconds, about 40 seconds or more remain for open.
  start_expiry(app, snapshot.request_id, label);

  // False covers both a timeout and a window destroyed before it loaded.
  if (!signal->wait_loaded(print_timing().load_wait)) {
    close_quietly(app, label);
    // Harmless if the destroyed hook has already removed the record; the lookup then finds
    // nothing.
    forget_preview(snapshot.request_id, label);
    return fail(SyncError::other(kDidNotLoad));
  }
  return label;
}

SyncResult<Unit> native_print_open(const std::string& vault_path, const std::string& expected_actor,
                                   const std::string& window_label, const std::string& caller_label,
                                   AppHandle& app) {
  if (auto main = from_main_window(caller_label); !main) return main.failure();
  if (auto gate = supported(); !gate) return gate.failure();
  if (auto session = sync::native_bundle_session(vault_path, expected_actor); !session) {
    return session.failure();
  }
  // The loose form is enough here, since an id that is not in the map is refused below.
  const auto request_id = request_id_of_label(window_label);
  if (!request_id) return fail(SyncError::other(kInvalidPreview));
  auto vault = canonical_vault_text(vault_path);
  if (!vault) return vault.failure();
  {
    auto held = previews::lock();
    auto entry = held->find(*request_id);
    if (entry == held->end()) return fail(SyncError::other(kExpired));
    PrintPreview& preview = entry->second;
    if (preview.owner != expected_actor || preview.vault != *vault || preview.window_label != window_label ||
        preview.opened) {
      return fail(SyncError::auth(kOwnerChanged));
    }
    // Set under the same lock as the checks, so only one of two simultaneous opens passes, and the
    // expiry now leaves the record alone. It stays set if showing fails, so a second open is
    // refused.
    preview.opened = true;
  }

  auto shown = on_main<SyncResult<Unit>>(app, [window_label]() -> SyncResult<Unit> {
    auto* windows = platform::current_preview_windows();
    // The window may have been closed after the lock was released, so its existence is tested on
    // the main loop, right before use.
    if (windows == nullptr || !windows->exists(window_label)) return fail(SyncError::other(kClosed));
    if (auto printing = windows->show_and_print(window_label); !printing) {
      return fail(SyncError::other(printing.error()));
    }
    return Unit{};
  });
  if (!shown) return fail(SyncError::other(kClosed));
  return std::move(*shown);
}

SyncResult<Unit> native_print_discard(const std::string& window_label, const std::string& caller_label) {
  if (auto main = from_main_window(caller_label); !main) return main.failure();
  // The strict form matters because the label is passed to close even when no record exists;
  // "main" or a prefix without a valid id stops here.
  const auto request_id = strict_request_id_of_label(window_label);
  if (!request_id) return fail(SyncError::other(kInvalidPreview));
  {
    // This scope ends before the close, since the destroyed hook locks the same non-recursive
    // mutex.
    auto held = previews::lock();
    held->erase(*request_id);
  }
  // Called directly, as this already runs on the main thread. Without a window system there is
  // nothing to close and the discard succeeds.
  if (auto* windows = platform::current_preview_windows()) {
    if (auto closed = windows->close(window_label); !closed) return fail(SyncError::other(closed.error()));
  }
  return Unit{};
}

}  // namespace noteloom::native_print
