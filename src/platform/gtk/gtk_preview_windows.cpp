/*
 * Keeps one record per preview window in a map keyed by label, from open_hidden until the GTK
 * window is destroyed. Opening builds the view, connects its signals and starts the load;
 * show_and_print later presents that window and prints it, through a dialog or to a file. Closing,
 * the destructor and a user closing the window all end in on_destroy, the one place that erases a
 * record. All views share the web context that the first open creates.
 */
#include "platform/gtk/gtk_preview_windows.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/gtk/gtk_scheme_answer.h"

namespace noteloom::platform::gtk {
namespace {

// Gives a folder only if both variables are usable; an empty folder name counts as unset. The
// constructor reads this once, so later changes to the environment have no effect on an existing
// object.
std::optional<std::filesystem::path> test_pdf_dir() {
  const char* hooks = std::getenv("NOTELOOM_TEST_HOOKS");
  const char* dir = std::getenv("NOTELOOM_TEST_PRINT_DIR");
  if (hooks == nullptr || std::string_view(hooks) != "1" || dir == nullptr || *dir == '\0')
    return std::nullopt;
  return std::filesystem::path(dir);
}

// The print dialog runs its own loop until the user answers, so it is put up after the command
// that asked for it has had its reply.
struct DialogStart {
  GtkPreviewWindows* owner;
  // A label instead of a pointer, since the window may be closed before the idle callback runs;
  // the callback looks it up again.
  std::string label;
};

}  // namespace

// Signal handlers receive the address of this record as their data, so it must not move. Holding
// it by unique_ptr in the map keeps that address fixed while other windows come and go.
struct GtkPreviewWindows::Window {
  GtkPreviewWindows* owner;
  std::string label;
  std::string url;
  PreviewWindowHooks hooks;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

GtkPreviewWindows::GtkPreviewWindows(const std::map<std::string, SchemeHandler>& schemes,
                                     std::function<bool()> main_window_exists)
    : schemes_(schemes), main_window_exists_(std::move(main_window_exists)), pdf_dir_(test_pdf_dir()) {}

GtkPreviewWindows::~GtkPreviewWindows() {
  while (!windows_.empty()) gtk_widget_destroy(windows_.begin()->second->window);  // erases itself
  // The views use this context, so their windows go first. It is still null if no window was ever
  // opened.
  if (context_ != nullptr) g_object_unref(context_);
}

WebKitWebContext* GtkPreviewWindows::context() {
  if (context_ != nullptr) return context_;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  context_ = webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the data manager.
  g_object_unref(data);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  for (const auto& [scheme, handler] : schemes_) {
    // WebKit keeps the address of the handler stored in the map, which is why `schemes_` has to
    // outlive this object and its entries must stay in place.
    webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &answer_private_scheme,
                                           const_cast<SchemeHandler*>(&handler), nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  }
  return context_;
}

Status<> GtkPreviewWindows::open_hidden(const PreviewWindowSetup& setup, PreviewWindowHooks hooks) {
  // Tested before anything is built, since emplace below would not insert a second record under
  // the same label, yet signal handlers would already point to it.
  if (windows_.contains(setup.label)) return fail("A window named " + setup.label + " is already open.");
  auto entry = std::make_unique<Window>(Window{this, setup.label, setup.url, std::move(hooks)});
  // Ownership moves into the map further down, but the record's heap address stays the same, so
  // this pointer remains usable.
  Window* window = entry.get();

  // A content manager of its own, with no script and no message handler: the command bridge never
  // exists in this view.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  window->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context(), "user-content-manager", content, nullptr));
  g_object_unref(content);
  // The view owns this copy of the label, and g_free releases it with the view.
  g_object_set_data_full(G_OBJECT(window->view), kViewLabelKey, g_strdup(setup.label.c_str()), g_free);
  WebKitSettings* settings = webkit_web_view_get_settings(window->view);
  webkit_settings_set_enable_javascript(settings, FALSE);
  webkit_settings_set_enable_javascript_markup(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // The handlers are connected before the load starts, so the first navigation is already subject
  // to on_decide_policy and its end is reported to the loaded hook.
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(&GtkPreviewWindows::on_decide_policy), window);
  g_signal_connect(window->view, "create", G_CALLBACK(&GtkPreviewWindows::on_create), window);
  g_signal_connect(window->view, "load-changed", G_CALLBACK(&GtkPreviewWindows::on_load_changed), window);

  window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window->window), setup.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window->window), setup.width, setup.height);
  gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));
  gtk_widget_show(GTK_WIDGET(window->view));  // the window itself stays hidden until it is opened
  g_signal_connect(window->window, "destroy", G_CALLBACK(&GtkPreviewWindows::on_destroy), window);

  // The record is in the map before loading begins, so a callback that asks for this label finds
  // it.
  windows_.emplace(setup.label, std::move(entry));
  webkit_web_view_load_uri(window->view, setup.url.c_str());
  return ok_status();
}

Status<> GtkPreviewWindows::show_and_print(const std::string& label) {
  auto found = windows_.find(label);
  if (found == windows_.end()) return fail("The print preview window is closed.");
  Window& window = *found->second;
  gtk_widget_show_all(window.window);
  gtk_window_present(GTK_WINDOW(window.window));
  if (pdf_dir_) {
    print_to_pdf(window);
    return ok_status();
  }
  g_idle_add(
      [](gpointer data) -> gboolean {
        // Takes back the allocation made for g_idle_add, so each return below frees it. Returning
        // G_SOURCE_REMOVE makes this run once.
        std::unique_ptr<DialogStart> start(static_cast<DialogStart*>(data));
        auto still_open = start->owner->windows_.find(start->label);
        if (still_open == start->owner->windows_.end()) return G_SOURCE_REMOVE;
        const Window& shown = *still_open->second;
        // The operation keeps the view alive while it prints; it lets go of itself when done.
        WebKitPrintOperation* operation = webkit_print_operation_new(shown.view);
        g_signal_connect(operation, "finished",
                         G_CALLBACK(+[](WebKitPrintOperation* op, gpointer) { g_object_unref(op); }),
                         nullptr);
        // After a cancel no printing starts and "finished" does not arrive, so the reference is
        // dropped here. Otherwise the handler above drops it.
        if (webkit_print_operation_run_dialog(operation, GTK_WINDOW(shown.window)) ==
            WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
          g_object_unref(operation);
        }
        return G_SOURCE_REMOVE;
      },
      new DialogStart{this, label});
  return ok_status();
}

// Requires `pdf_dir_` to be set, which show_and_print checks. Printing runs on after this returns,
// so success there means the job was started, not that the file exists.
void GtkPreviewWindows::print_to_pdf(Window& window) {
  const auto part = *pdf_dir_ / (window.label + ".pdf.part");
  gchar* uri = g_filename_to_uri(part.c_str(), nullptr, nullptr);
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  g_free(uri);
  WebKitPrintOperation* operation = webkit_print_operation_new(window.view);
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
  // On the heap because the handler runs after this function has returned; the closure's destroy
  // callback deletes it with the connection.
  auto* target = new std::filesystem::path(part);
  g_signal_connect_data(
      operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer data) {
        const auto& written = *static_cast<std::filesystem::path*>(data);
        std::error_code ec;
        // replace_extension without an argument removes just the last extension, so "a.pdf.part"
        // becomes "a.pdf". It changes its object, hence the copy. The error code keeps a failed
        // rename from throwing through GTK's C code.
        std::filesystem::rename(written, std::filesystem::path(written).replace_extension(), ec);
        g_object_unref(op);
      }),
      target, [](gpointer data, GClosure*) { delete static_cast<std::filesystem::path*>(data); },
      GConnectFlags(0));
  // WebKit emits "finished" after "failed" as well, so this handler reports the error and leaves
  // the release to the other one.
  g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer) {
                     std::fprintf(stderr, "printing to a file failed: %s\n", error->message);
                   }),
                   nullptr);
  webkit_print_operation_print(operation);
}

Status<> GtkPreviewWindows::close(const std::string& label) {
  auto found = windows_.find(label);
  // An unknown label is not an error, so closing twice, or after the user has closed the window,
  // still succeeds.
  if (found != windows_.end()) gtk_widget_destroy(found->second->window);  // erases it
  return ok_status();
}

// TRUE means the decision was made here, FALSE leaves it to WebKit's default. New windows are
// refused first, then navigations are compared with the window's own address; other decisions,
// such as those about responses, take the default.
gboolean GtkPreviewWindows::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                             WebKitPolicyDecisionType type, gpointer data) {
  const auto* window = static_cast<Window*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The whole text must match, so even the same address with an added "#part" is refused. The
  // stored address has to be in the form WebKit reports.
  if (uri != nullptr && window->url == uri) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Returning null tells WebKit that no view will be created for the request.
GtkWidget* GtkPreviewWindows::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void GtkPreviewWindows::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<Window*>(data);
  // WebKit reports this event after a failed load too, so the hook signals the end of loading and
  // not its success.
  if (event == WEBKIT_LOAD_FINISHED && window->hooks.loaded) window->hooks.loaded();
}

void GtkPreviewWindows::on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  // A running print operation can keep the view alive beyond its window, and its signals must not
  // reach the record freed below.
  g_signal_handlers_disconnect_by_data(window->view, window);
  // Moved out first because the erase destroys the hooks with the record. Calling it last means
  // exists() is already false and the label is free again when the hook runs.
  auto destroyed = std::move(window->hooks.destroyed);
  window->owner->windows_.erase(window->label);  // `window` is gone from here on
  if (destroyed) destroyed();
}

}  // namespace noteloom::platform::gtk
