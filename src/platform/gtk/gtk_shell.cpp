// The desktop shell on GTK 3 and WebKitGTK 4.1: one window `main` whose web view loads the web UI
// from the application's own origin (noteloom://localhost/), a native menu bar, private URI
// schemes, the asset scheme for local files (noteloom-asset:), and the command bridge between the
// page and the dispatcher. The shell's own operations ("shell:<group>|<operation>") go through
// ShellServices and its permission gate; this file answers the window and dialog groups and feeds
// picked and dropped paths to the run-time file scope.
//
// With NOTELOOM_AUTOMATION=1 the window is created only when a WebKitWebDriver session asks for
// its web view (WebKit requires the view to be created as controlled by automation).
//
// Threading: everything here runs on the GTK main thread. emit(), request_exit() and
// run_on_main() may be called from any thread and hop to the main loop first.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lib/command_args.h"
#include "lib/ipc_json.h"
#include "lib/reply_text.h"
#include "lib/web_assets.h"
#include "platform/data_dirs.h"
#include "platform/file_scope.h"
#include "platform/gtk/bridge_scripts.h"
#include "platform/gtk/gtk_menu.h"
#include "platform/gtk/gtk_preview_windows.h"
#include "platform/gtk/gtk_save_dialog.h"
#include "platform/gtk/gtk_scheme_answer.h"
#include "platform/shell.h"
#include "platform/shell_services.h"
#include "platform/updater/semantic_version.h"

namespace noteloom::platform {
namespace {

using gtk::kAppOrigin;

// Runs `task` on the GTK main loop, from any thread.
void invoke_on_main(std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

constexpr const char* kAssetScheme = "noteloom-asset";
constexpr gint64 kRangeChunk = 8 * 1024 * 1024;

const char* view_label(WebKitWebView* view) {
  const char* label = view != nullptr
                          ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), "noteloom-label"))
                          : nullptr;
  return label != nullptr ? label : "";
}

// The caller of a bridge call, as the permission gate sees it: labels from the view, origin from
// the page's current address (never from the message).
ShellCaller caller_of(WebKitWebView* view) {
  const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  const std::string label = view_label(view);
  return ShellCaller{label, label, CallOrigin::of_page(uri != nullptr ? uri : "")};
}

// Answers a URI-scheme request with `stream`, `length` bytes long, and the given headers.
void finish_with_stream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length,
                        const char* content_type, guint status,
                        const std::map<std::string, std::string>& headers) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  if (!headers.empty()) {
    SoupMessageHeaders* soup = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) soup_message_headers_append(soup, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, soup);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// "bytes=START-END" / "bytes=START-" / "bytes=-SUFFIX" against a file of `size` bytes; false when
// absent or not satisfiable (the whole file is served then).
bool parse_range(const char* header, gint64 size, gint64& first, gint64& last) {
  if (header == nullptr || size <= 0) return false;
  long long a = -1, b = -1;
  const std::string_view text(header);
  if (text.substr(0, 6) != "bytes=" || text.find(',') != std::string_view::npos) return false;
  const char* bounds = header + 6;
  if (*bounds == '-') {  // the last N bytes
    if (std::sscanf(bounds + 1, "%lld", &b) != 1 || b <= 0) return false;
    a = size - std::min<long long>(b, size);
    b = size - 1;
  } else if (std::sscanf(bounds, "%lld-%lld", &a, &b) != 2) {
    if (std::sscanf(bounds, "%lld-", &a) != 1) return false;
    b = size - 1;  // open-ended
  }
  if (a < 0 || a >= size || b < a) return false;
  first = a;
  last = std::min<long long>(b, size - 1);
  return true;
}

class GtkShell final : public ShellBuilder, public ShellApp {
 public:
  // ---- ShellBuilder ----
  void register_uri_scheme(std::string scheme, SchemeHandler handler) override {
    schemes_.emplace(std::move(scheme), std::move(handler));
  }
  void add_services(std::shared_ptr<ShellServices> services) override {
    services_ = std::move(services);
    services_->register_group("window", [this](const ShellCall& call, const ShellReply& reply) {
      run_window_operation(call, reply);
    });
    services_->register_group("dialog", [this](const ShellCall& call, ShellReply reply) {
      show_file_dialog(call, std::move(reply));
    });
  }
  void set_setup_hook(SetupHook hook) override { setup_hook_ = std::move(hook); }
  void set_invoke_handler(Dispatcher* dispatcher) override { dispatcher_ = dispatcher; }

  // REQUIRES: add_services() was called.
  Result<int> run(AppContext context) override {
    if (services_ == nullptr) return fail("the shell was built without its services");
    if (!gtk_init_check(nullptr, nullptr)) return fail("unable to initialise GTK: no display is available");
    g_set_prgname("noteloom");
    g_set_application_name(context.settings.product_name.c_str());
    context_ = std::move(context);
    for (const auto& dir : {user_data_dir(), user_cache_dir()}) {
      std::error_code ec;
      auto canonical = std::filesystem::canonical(dir, ec);
      private_dirs_.push_back(ec ? dir : canonical);
    }

    const char* automation = std::getenv("NOTELOOM_AUTOMATION");
    automation_ = automation != nullptr && std::string_view(automation) == "1";
    create_web_context();
    // The print previews' windows, on a web context of their own that answers the same private
    // schemes.
    preview_windows_ =
        std::make_unique<gtk::GtkPreviewWindows>(schemes_, [this] { return window_ != nullptr; });
    preview_windows_scope_ = std::make_unique<ScopedPreviewWindows>(*preview_windows_);
    if (!automation_) open_main_window();  // else when the automation session asks for it
    gtk_main();
    return exit_status_;
  }

  // ---- AppHandle ----
  void emit(std::string_view event, const Json& payload) override {
    Json envelope = {{"name", std::string(event)}, {"payload", payload}};
    std::string script = "window.dispatchEvent(new CustomEvent('__noteloom_backend_event', {detail: " +
                         Json(envelope.dump()).dump() + "}));";
    invoke_on_main([this, script = std::move(script)] {
      if (view_ != nullptr)
        webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    });
  }

  void request_exit(int status) override {
    invoke_on_main([this, status] {
      exit_status_ = status;
      gtk_main_quit();
    });
  }

  void run_on_main(std::function<void()> task) override { invoke_on_main(std::move(task)); }
  StateRegistry& state() override { return state_; }

  // ---- ShellApp ----
  Status<> install_menu(const std::vector<menu::Menu>& layout,
                        std::function<void(const std::string&)> on_click) override {
    gtk::NativeActions natives{
        .window = GTK_WINDOW(window_),
        .web_view = view_,
        .product_name = context_.settings.product_name,
        .version = context_.settings.version,
    };
    auto bar = gtk::build_menu_bar(layout, natives, std::move(on_click));
    if (!bar) return bar.failure();
    if (menu_bar_ != nullptr) gtk_widget_destroy(menu_bar_);
    menu_bar_ = *bar;
    gtk_box_pack_start(GTK_BOX(layout_box_), menu_bar_, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(layout_box_), menu_bar_, 0);
    gtk_window_add_accel_group(GTK_WINDOW(window_), gtk::menu_accel_group(menu_bar_));
    return ok_status();
  }

 private:
  void create_web_context() {
    const auto data_dir = user_data_dir() / "webdata";
    const auto cache_dir = user_cache_dir() / "webcache";
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_web_context_register_uri_scheme(web_context_, "noteloom", &GtkShell::on_app_scheme, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, "noteloom");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "noteloom");
    webkit_web_context_register_uri_scheme(web_context_, kAssetScheme, &GtkShell::on_asset_scheme, this,
                                           nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
    for (auto& [scheme, handler] : schemes_) {
      webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), &gtk::answer_private_scheme,
                                             &handler, nullptr);
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    }
    if (automation_) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started", G_CALLBACK(&GtkShell::on_automation_started),
                       this);
    }
  }

  // Creates window `main`, runs the setup hook (menu bar) and loads the web UI. Once per run.
  void open_main_window() {
    create_main_window();
    // Commands that save a copy of a file ask through this dialog, attached to window `main`.
    save_dialog_ = std::make_unique<gtk::GtkSaveDialog>(
        [this] { return window_ != nullptr ? GTK_WINDOW(window_) : nullptr; });
    save_dialog_scope_ = std::make_unique<ScopedSaveDialog>(*save_dialog_);
    if (setup_hook_) {
      auto setup = setup_hook_(*this);
      if (!setup) {
        std::fprintf(stderr, "Failed to setup app: the setup hook failed: %s\n", setup.error().c_str());
        std::exit(1);
      }
    }
    gtk_widget_show_all(window_);
    webkit_web_view_load_uri(view_, (std::string(kAppOrigin) + "/" + context_.main_window().url).c_str());
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->context_.settings.product_name.c_str());
    if (auto v = SemanticVersion::parse(self->context_.package.version)) {
      webkit_application_info_set_version(info, static_cast<guint64>(v->major),
                                          static_cast<guint64>(v->minor), static_cast<guint64>(v->patch));
    }
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkShell::on_automation_create_web_view), self);
  }

  // The driver's session drives window `main`; there is only ever the one.
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    if (self->view_ == nullptr && self->window_ == nullptr && !self->main_window_opened_)
      self->open_main_window();
    return self->view_;
  }

  void create_main_window() {
    main_window_opened_ = true;
    const WindowSettings& w = context_.main_window();
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), w.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), w.width, w.height);
    GdkGeometry hints{};
    hints.min_width = w.min_width;
    hints.min_height = w.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window_), w.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
    gtk_window_set_resizable(GTK_WINDOW(window_), w.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window_), w.decorations);
    if (context_.default_window_icon != nullptr) {
      GdkPixbuf* icon =
          gdk_pixbuf_new_from_data(context_.default_window_icon->data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                   kWindowIconSize, kWindowIconSize, kWindowIconSize * 4, nullptr, nullptr);
      gtk_window_set_icon(GTK_WINDOW(window_), icon);
      g_object_unref(icon);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_add_script(
        content, webkit_user_script_new_for_world(
                     gtk::kBridgeWorldScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, gtk::kBridgeWorld, nullptr, nullptr));
    webkit_user_content_manager_add_script(
        content, webkit_user_script_new(gtk::kPageMarkerScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    g_signal_connect(content, "script-message-with-reply-received::noteloom",
                     G_CALLBACK(&GtkShell::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, gtk::kBridgeHandler,
                                                                           gtk::kBridgeWorld);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                         "user-content-manager", content, "is-controlled-by-automation",
                                         automation_ ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    g_object_set_data(G_OBJECT(view_), "noteloom-label", const_cast<char*>(kMainWindowLabel));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, std::getenv("NOTELOOM_WEB_INSPECTOR") != nullptr);
    webkit_settings_set_enable_write_console_messages_to_stdout(
        settings, std::getenv("NOTELOOM_LOG_CONSOLE") != nullptr);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    GdkRGBA background{w.background.r / 255.0, w.background.g / 255.0, w.background.b / 255.0,
                       w.background.a / 255.0};
    webkit_web_view_set_background_color(view_, &background);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(&GtkShell::on_drag_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(&GtkShell::on_drag_data_received), this);
    if (automation_) {
      // The driver closes the window through the view (and so may the page under automation).
      g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                         auto* self = static_cast<GtkShell*>(data);
                         if (self->window_ != nullptr) gtk_widget_destroy(self->window_);
                       }),
                       this);
    }

    layout_box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(layout_box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), layout_box_);

    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShell::on_delete_event), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkShell::on_destroy), this);
  }

  // The application's own origin, answered from the embedded web UI.
  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = serve_app_path(*self->context_.assets, path != nullptr ? path : "/");
    if (!asset) {
      GError* error =
          g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path != nullptr ? path : "/");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto* body = new std::vector<std::uint8_t>(std::move(asset->body));
    GInputStream* stream =
        g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(body->size()), nullptr);
    g_object_set_data_full(G_OBJECT(stream), "noteloom-body", body,
                           [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); });
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
    webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // One call from the page. Only the top frame of window `main` on the application's own origin
  // reaches this handler (the bridge lives in a script world injected nowhere else); the origin is
  // checked again here in case the view was navigated elsewhere.
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    char* text = jsc_value_to_string(value);
    auto parsed = parse_ipc_json(text != nullptr ? text : "");
    g_free(text);
    Json message = parsed ? std::move(*parsed) : Json();
    const std::string name = message.is_object() && message.value("command", Json()).is_string()
                                 ? message["command"].get<std::string>()
                                 : std::string();
    Json args = message.is_object() && message.contains("args") ? std::move(message["args"]) : Json::object();

    webkit_script_message_reply_ref(reply);
    JSCContext* js = jsc_value_get_context(value);
    g_object_ref(js);
    auto respond = [reply, js](CommandReply result) {
      // The web view takes a reply in one block: a large reply's parts are joined here, on the worker
      // that finished its command rather than on the main thread.
      std::string wire = reply_envelope_text(std::move(result));
      invoke_on_main([reply, js, wire = std::move(wire)] {
        JSCValue* answer = jsc_value_new_string(js, wire.c_str());
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      });
    };

    const ShellCaller caller = caller_of(self->view_);
    const bool from_app_top_frame = message.is_object() && message.value("top", Json()) == Json(true) &&
                                    message.value("origin", Json()) == Json(kAppOrigin);
    if (!parsed && parsed.error() == JsonFault::kTooDeep) {
      respond(fail(json_fault_text(JsonFault::kTooDeep, "The request")));
    } else if (!from_app_top_frame) {
      respond(fail(command_not_allowed_text(name)));
    } else if (is_shell_operation(name)) {
      self->services_->call(name, unpack_byte_arrays(std::move(args)), caller, *self, respond);
    } else if (auto admitted = self->services_->admit_own_command(name, caller); !admitted) {
      respond(admitted.failure());
    } else if (self->dispatcher_ == nullptr) {
      respond(fail(command_not_found_text(name)));
    } else {
      self->dispatcher_->dispatch(
          IpcRequest{name, std::move(args), CallerContext{kMainWindowLabel, self}, respond});
    }
    return TRUE;
  }

  // ---- the window group ----
  // REQUIRES: main thread (the bridge's messages arrive there).
  void run_window_operation(const ShellCall& call, const ShellReply& reply) {
    if (call.operation == "close") {
      request_close();
      return reply(Json(nullptr));
    }
    if (call.operation == "destroy") {
      // After this reply is on its way: the view is torn down with the window.
      run_on_main([this] {
        if (window_ != nullptr) gtk_widget_destroy(window_);
      });
      return reply(Json(nullptr));
    }
    if (call.operation == "start_dragging") {
      if (window_ != nullptr) start_window_drag();
      return reply(Json(nullptr));
    }
    reply(fail(operation_not_found_text(call.id)));
  }

  // A close request goes to the page while it listens for one (to save drafts first; it then
  // destroys the window itself); otherwise the window closes.
  void request_close() {
    if (services_ != nullptr && services_->events().has_listener(kCloseRequestedEvent)) {
      emit(kCloseRequestedEvent, Json(nullptr));
      return;
    }
    run_on_main([this] {
      if (window_ != nullptr) gtk_widget_destroy(window_);
    });
  }

  void start_window_drag() {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    gint x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
  }

  // ---- the dialog group: native open and save dialogs ----
  struct DialogRequest {
    GtkShell* shell;
    bool save;
    bool directory;
    bool multiple;
    bool recursive;
    ShellReply reply;
  };

  // REQUIRES: main thread. The reply comes when the user answers: the chosen path (a list with
  // `multiple`), or null when cancelled. Every chosen path joins the run-time file scope.
  void show_file_dialog(const ShellCall& call, ShellReply reply) {
    const bool save = call.operation == "save";
    if (!save && call.operation != "open") return reply(fail(operation_not_found_text(call.id)));
    // The options travel as {"options": {...}}; a flat argument object is read the same way.
    const Json& options =
        call.args.contains("options") && call.args["options"].is_object() ? call.args["options"] : call.args;
    const CommandArgs args(call.id, options);
    auto title = args.optional<std::string>("title");
    if (!title) return reply(title.failure());
    auto default_path = args.optional<std::string>("defaultPath");
    if (!default_path) return reply(default_path.failure());
    auto directory = args.optional<bool>("directory");
    if (!directory) return reply(directory.failure());
    auto multiple = args.optional<bool>("multiple");
    if (!multiple) return reply(multiple.failure());
    auto recursive = args.optional<bool>("recursive");
    if (!recursive) return reply(recursive.failure());
    auto filters = args.optional<Json>("filters");
    if (!filters) return reply(filters.failure());
    if (window_ == nullptr) return reply(fail("The window is closed; no dialog can be shown."));

    const bool pick_folder = !save && directory->value_or(false);
    const GtkFileChooserAction action = save          ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : pick_folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title->value_or(save ? "Save" : "Open").c_str(), GTK_WINDOW(window_), action, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, !save && multiple->value_or(false));
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);

    if (default_path->has_value() && !(*default_path)->empty()) {
      const std::filesystem::path start(**default_path);
      std::error_code ec;
      if (std::filesystem::is_directory(start, ec)) {
        gtk_file_chooser_set_current_folder(chooser, start.c_str());
      } else if (save) {
        if (start.has_parent_path())
          gtk_file_chooser_set_current_folder(chooser, start.parent_path().c_str());
        gtk_file_chooser_set_current_name(chooser, start.filename().c_str());
      } else {
        gtk_file_chooser_set_filename(chooser, start.c_str());
      }
    }
    if (filters->has_value() && (*filters)->is_array()) {
      for (const Json& f : **filters) {
        if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.value("name", std::string("Files")).c_str());
        for (const Json& ext : f["extensions"]) {
          if (!ext.is_string()) continue;
          const std::string e = ext.get<std::string>();
          // GTK patterns are case-sensitive; ask for both spellings.
          std::string upper = e;
          for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          gtk_file_filter_add_pattern(filter, ("*." + e).c_str());
          if (upper != e) gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
      }
    }

    auto* request = new DialogRequest{this,
                                      save,
                                      pick_folder,
                                      !save && multiple->value_or(false),
                                      recursive->value_or(false),
                                      std::move(reply)};
    g_signal_connect(dialog, "response", G_CALLBACK(&GtkShell::on_dialog_response), request);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  static void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<DialogRequest> request(static_cast<DialogRequest*>(data));
    Json chosen = request->multiple ? Json::array() : Json(nullptr);
    if (response == GTK_RESPONSE_ACCEPT) {
      GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      FileScope& scope = request->shell->services_->file_scope();
      for (GSList* it = names; it != nullptr; it = it->next) {
        const std::filesystem::path path(static_cast<char*>(it->data));
        if (request->directory)
          scope.admit_directory(path, request->recursive);
        else
          scope.admit_file(path);
        if (request->multiple)
          chosen.push_back(path.string());
        else if (chosen.is_null())
          chosen = path.string();
      }
      g_slist_free_full(names, g_free);
    }
    request->reply(std::move(chosen));
    g_object_unref(dialog);
  }

  // ---- dropped files join the run-time file scope ----
  // WebKit asks for the drag's data while the pointer moves and may have it before the drop, so
  // the latest data is kept per drag and admitted only when that drag is dropped. The page still
  // receives the drop as an ordinary DOM event.
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    if (self->drag_context_ == context && !self->drag_uris_.empty()) {
      self->admit_drop(self->drag_uris_);
      self->forget_drag();
    } else {
      self->forget_drag();
      self->drop_pending_ = context;
      g_object_ref(context);
    }
    return FALSE;  // WebKit handles the drop
  }

  static void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint,
                                    GtkSelectionData* selection, guint, guint, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    gchar** uris = gtk_selection_data_get_uris(selection);
    if (uris == nullptr) return;
    std::vector<std::string> list;
    for (gchar** u = uris; *u != nullptr; ++u) list.emplace_back(*u);
    g_strfreev(uris);
    if (self->drop_pending_ == context) {
      self->admit_drop(list);
      self->forget_drag();
      return;
    }
    self->forget_drag();
    self->drag_context_ = context;
    g_object_ref(context);  // held so that the pointer cannot name a later drag
    self->drag_uris_ = std::move(list);
  }

  void admit_drop(const std::vector<std::string>& uris) {
    if (services_ == nullptr) return;
    for (const auto& uri : uris) {
      gchar* filename = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
      if (filename == nullptr) continue;  // not a local file
      services_->file_scope().admit_dropped(filename);
      g_free(filename);
    }
  }

  void forget_drag() {
    if (drag_context_ != nullptr) g_object_unref(drag_context_);
    if (drop_pending_ != nullptr) g_object_unref(drop_pending_);
    drag_context_ = nullptr;
    drop_pending_ = nullptr;
    drag_uris_.clear();
  }

  // A new page has none of the old page's listeners.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    if (event == WEBKIT_LOAD_STARTED && self->services_ != nullptr) self->services_->events().clear();
  }

  // ---- noteloom-asset: local files shown in the web view ----
  // noteloom-asset://localhost/<percent-encoded absolute path>. Serves regular files anywhere the
  // user can read, except the application's per-user folders (credential file, install identity,
  // the web view's own storage): the web UI never holds the device token. Only window `main`
  // may load from it. Single byte ranges are honoured for media.
  static void on_asset_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    if (std::string_view(view_label(webkit_uri_scheme_request_get_web_view(request))) != kMainWindowLabel) {
      return finish_with_error(request, G_IO_ERROR_PERMISSION_DENIED,
                               "Local files are not served to this view.");
    }
    const char* raw = webkit_uri_scheme_request_get_path(request);
    gchar* unescaped = raw != nullptr ? g_uri_unescape_string(raw, nullptr) : nullptr;
    std::string path = unescaped != nullptr ? unescaped : "";
    g_free(unescaped);
    if (path.size() > 1 && path[0] == '/' && path[1] == '/') path.erase(0, 1);  // "/" + encoded "/home/…"
    const std::filesystem::path resolved = resolve_for_scope(path);
    std::error_code ec;
    if (resolved.empty() || !std::filesystem::is_regular_file(resolved, ec)) {
      return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "Not found: " + path);
    }
    for (const auto& privy : self->private_dirs_) {
      if (path_is_within(privy, resolved)) {
        return finish_with_error(request, G_IO_ERROR_PERMISSION_DENIED, "Forbidden: " + path);
      }
    }

    GFile* file = g_file_new_for_path(resolved.c_str());
    GError* error = nullptr;
    GFileInputStream* stream = g_file_read(file, nullptr, &error);
    g_object_unref(file);
    if (stream == nullptr) {
      finish_with_error(request, G_IO_ERROR_FAILED, error != nullptr ? error->message : "unreadable");
      if (error != nullptr) g_error_free(error);
      return;
    }
    const gint64 size = static_cast<gint64>(std::filesystem::file_size(resolved, ec));
    gchar* guessed = g_content_type_guess(resolved.c_str(), nullptr, 0, nullptr);
    gchar* mime = guessed != nullptr ? g_content_type_get_mime_type(guessed) : nullptr;
    const std::string content_type = mime != nullptr ? mime : "application/octet-stream";
    g_free(mime);
    g_free(guessed);

    std::map<std::string, std::string> headers{{"Access-Control-Allow-Origin", kAppOrigin},
                                               {"Accept-Ranges", "bytes"},
                                               {"Cache-Control", "no-cache"}};
    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* range =
        request_headers != nullptr ? soup_message_headers_get_one(request_headers, "Range") : nullptr;
    gint64 first = 0, last = 0;
    if (parse_range(range, size, first, last) &&
        g_seekable_seek(G_SEEKABLE(stream), first, G_SEEK_SET, nullptr, nullptr)) {
      GInputStream* body = G_INPUT_STREAM(stream);
      g_object_ref(body);
      if (last < size - 1) {
        // A closed range is read into memory (at most kRangeChunk bytes of it; a shorter part is
        // a valid answer that the client continues from).
        last = std::min(last, first + kRangeChunk - 1);
        auto* bytes = g_malloc(static_cast<gsize>(last - first + 1));
        gsize got = 0;
        g_input_stream_read_all(body, bytes, static_cast<gsize>(last - first + 1), &got, nullptr, nullptr);
        g_object_unref(body);
        body = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(got), g_free);
        last = first + static_cast<gint64>(got) - 1;
      }
      headers["Content-Range"] =
          "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
      finish_with_stream(request, body, last - first + 1, content_type.c_str(), 206, headers);
      g_object_unref(body);
    } else {
      finish_with_stream(request, G_INPUT_STREAM(stream), size, content_type.c_str(), 200, headers);
    }
    g_object_unref(stream);
  }

  // Keeps the top frame on the application's own origin; other addresses open in the browser
  // only through the page's own commands.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const std::string uri = webkit_uri_request_get_uri(request);
    const std::string prefix = std::string(kAppOrigin) + "/";
    if (uri.rfind(prefix, 0) == 0 || uri == "about:blank") return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // The window manager's close button is a close request like the page's own.
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    if (self->services_ == nullptr || !self->services_->events().has_listener(kCloseRequestedEvent))
      return FALSE;
    self->emit(kCloseRequestedEvent, Json(nullptr));
    return TRUE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    self->forget_drag();
    self->window_ = nullptr;
    self->view_ = nullptr;
    gtk_main_quit();  // the last window has closed
  }

  std::map<std::string, SchemeHandler> schemes_;
  SetupHook setup_hook_;
  Dispatcher* dispatcher_ = nullptr;
  AppContext context_;
  StateRegistry state_;
  WebKitWebContext* web_context_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* layout_box_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<ShellServices> services_;
  // Never served over noteloom-asset: (canonical when the shell starts).
  std::vector<std::filesystem::path> private_dirs_;
  bool automation_ = false;
  bool main_window_opened_ = false;
  GdkDragContext* drag_context_ = nullptr;  // owns a reference
  GdkDragContext* drop_pending_ = nullptr;  // owns a reference
  std::vector<std::string> drag_uris_;
  std::unique_ptr<gtk::GtkSaveDialog> save_dialog_;
  std::unique_ptr<ScopedSaveDialog> save_dialog_scope_;
  std::unique_ptr<gtk::GtkPreviewWindows> preview_windows_;
  std::unique_ptr<ScopedPreviewWindows> preview_windows_scope_;  // uninstalled before the windows go
  int exit_status_ = 0;
};

}  // namespace

std::unique_ptr<ShellBuilder> make_desktop_shell() { return std::make_unique<GtkShell>(); }

void prepare_web_process_environment() {
  // The window shows text and flat surfaces. Painting its tiles on the CPU, as WebKit does by
  // default on WPE, spares the GL programs and buffers that painting them on the GPU compiles and
  // keeps for each kind of surface: some 50 MiB in the web process where GL is software, and no
  // slower a start. Compositing, WebGL (the graph) and accelerated canvases still use the GPU.
  // A value the user set wins.
  g_setenv("WEBKIT_SKIA_GPU_PAINTING_THREADS", "0", FALSE);
}

}  // namespace noteloom::platform
