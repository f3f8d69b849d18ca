// The desktop shell on GTK 3 and WebKitGTK 4.1: one window `main` whose web view loads the web UI
// from the application's own origin (noteloom://localhost/), a native menu bar, private URI
// schemes, and the command bridge between the page and the dispatcher.
//
// Threading: everything here runs on the GTK main thread. emit(), request_exit() and
// run_on_main() may be called from any thread and hop to the main loop first.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "lib/web_assets.h"
#include "platform/data_dirs.h"
#include "platform/gtk/bridge_scripts.h"
#include "platform/gtk/gtk_menu.h"
#include "platform/shell.h"
#include "platform/shell_ops.h"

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

bool on_app_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  const std::string prefix = std::string(kAppOrigin) + "/";
  return uri != nullptr && std::string_view(uri).substr(0, prefix.size()) == prefix;
}

class GtkShell final : public ShellBuilder, public ShellApp {
 public:
  // ---- ShellBuilder ----
  void register_uri_scheme(std::string scheme, SchemeHandler handler) override {
    schemes_.emplace(std::move(scheme), std::move(handler));
  }
  void set_setup_hook(SetupHook hook) override { setup_hook_ = std::move(hook); }
  void set_invoke_handler(Dispatcher* dispatcher) override { dispatcher_ = dispatcher; }

  Result<int> run(AppContext context) override {
    if (!gtk_init_check(nullptr, nullptr)) return fail("unable to initialise GTK: no display is available");
    g_set_prgname("noteloom");
    g_set_application_name(context.settings.product_name.c_str());
    context_ = std::move(context);

    create_web_context();
    create_main_window();
    if (setup_hook_) {
      auto setup = setup_hook_(*this);
      if (!setup) {
        std::fprintf(stderr, "Failed to setup app: the setup hook failed: %s\n", setup.error().c_str());
        std::exit(1);
      }
    }
    gtk_widget_show_all(window_);
    webkit_web_view_load_uri(view_, (std::string(kAppOrigin) + "/" + context_.main_window().url).c_str());
    gtk_main();
    return exit_status_;
  }

  // ---- AppHandle ----
  void emit(std::string_view event, const Json& payload) override {
    Json envelope = {{"name", std::string(event)}, {"payload", payload}};
    std::string script = "window.dispatchEvent(new CustomEvent('__noteloom_backend_event', {detail: " +
                         Json(envelope.dump()).dump() + "}));";
    invoke_on_main([this, script = std::move(script)] {
      if (view_ != nullptr) webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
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
  Status<> install_menu(const std::vector<menu::Menu>& layout, std::function<void(const std::string&)> on_click) override {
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
    for (auto& [scheme, handler] : schemes_) {
      webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), &GtkShell::on_private_scheme, &handler, nullptr);
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    }
  }

  void create_main_window() {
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
      GdkPixbuf* icon = gdk_pixbuf_new_from_data(context_.default_window_icon->data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 kWindowIconSize, kWindowIconSize, kWindowIconSize * 4, nullptr, nullptr);
      gtk_window_set_icon(GTK_WINDOW(window_), icon);
      g_object_unref(icon);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_add_script(
        content, webkit_user_script_new_for_world(gtk::kBridgeWorldScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, gtk::kBridgeWorld,
                                                  nullptr, nullptr));
    webkit_user_content_manager_add_script(
        content, webkit_user_script_new(gtk::kPageMarkerScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    g_signal_connect(content, "script-message-with-reply-received::noteloom", G_CALLBACK(&GtkShell::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, gtk::kBridgeHandler, gtk::kBridgeWorld);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                         content, nullptr));
    g_object_unref(content);
    g_object_set_data(G_OBJECT(view_), "noteloom-label", const_cast<char*>(kMainWindowLabel));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, std::getenv("NOTELOOM_WEB_INSPECTOR") != nullptr);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, std::getenv("NOTELOOM_LOG_CONSOLE") != nullptr);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    GdkRGBA background{w.background.r / 255.0, w.background.g / 255.0, w.background.b / 255.0, w.background.a / 255.0};
    webkit_web_view_set_background_color(view_, &background);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);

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
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path != nullptr ? path : "/");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto* body = new std::vector<std::uint8_t>(std::move(asset->body));
    GInputStream* stream = g_memory_input_stream_new_from_data(
        body->data(), static_cast<gssize>(body->size()), nullptr);
    g_object_set_data_full(G_OBJECT(stream), "noteloom-body", body,
                           [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); });
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
    webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  static void on_private_scheme(WebKitURISchemeRequest* request, gpointer data) {
    const auto& handler = *static_cast<SchemeHandler*>(data);
    SchemeRequest req;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    req.method = method != nullptr ? method : "GET";
    req.uri = webkit_uri_scheme_request_get_uri(request);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* label = view != nullptr ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), "noteloom-label")) : nullptr;
    SchemeResponse res = handler(label != nullptr ? label : "", req);
    auto* body = new std::vector<std::uint8_t>(std::move(res.body));
    GInputStream* stream = g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(body->size()), nullptr);
    g_object_set_data_full(G_OBJECT(stream), "noteloom-body", body,
                           [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); });
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
    webkit_uri_scheme_response_set_content_type(response, res.content_type.c_str());
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(res.status), nullptr);
    if (!res.headers.empty()) {
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      for (const auto& [name, value] : res.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
      webkit_uri_scheme_response_set_http_headers(response, headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // One call from the page. Only the top frame of window `main` on the application's own origin
  // reaches this handler (the bridge lives in a script world injected nowhere else); the origin is
  // checked again here in case the view was navigated elsewhere.
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    char* text = jsc_value_to_string(value);
    Json message = Json::parse(text != nullptr ? text : "", nullptr, false);
    g_free(text);
    const std::string name = message.is_object() && message.value("command", Json()).is_string()
                                 ? message["command"].get<std::string>()
                                 : std::string();
    Json args = message.is_object() && message.contains("args") ? message["args"] : Json::object();

    webkit_script_message_reply_ref(reply);
    JSCContext* js = jsc_value_get_context(value);
    g_object_ref(js);
    auto respond = [reply, js](const CommandReply& result) {
      Json envelope = result ? Json{{"ok", *result}} : Json{{"error", result.error()}};
      std::string wire = envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
      invoke_on_main([reply, js, wire = std::move(wire)] {
        JSCValue* answer = jsc_value_new_string(js, wire.c_str());
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      });
    };

    if (!on_app_origin(self->view_)) {
      respond(fail(command_not_allowed_text(name)));
    } else if (is_shell_operation(name)) {
      respond(self->run_shell_operation(name, args));
    } else if (self->dispatcher_ == nullptr) {
      respond(fail(command_not_found_text(name)));
    } else {
      self->dispatcher_->dispatch(IpcRequest{name, std::move(args), CallerContext{kMainWindowLabel, self}, respond});
    }
    return TRUE;
  }

  CommandReply run_shell_operation(const std::string& name, const Json& args) {
    const ShellOperation op = parse_shell_operation(name);
    switch (op) {
      case ShellOperation::kAppVersion:
        return Json(context_.settings.version);
      case ShellOperation::kCloseGuard:
        close_guard_ = args.is_object() && args.value("enabled", false);
        return Json(nullptr);
      case ShellOperation::kWindowClose:
        close_guard_ = false;
        run_on_main([this] {
          if (window_ != nullptr) gtk_widget_destroy(window_);
        });
        return Json(nullptr);
      case ShellOperation::kWindowStartDrag:
        start_window_drag();
        return Json(nullptr);
      case ShellOperation::kUnknown:
        break;
    }
    return fail(command_not_found_text(name));
  }

  void start_window_drag() {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    gint x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
  }

  // Keeps the top frame on the application's own origin; other addresses open in the browser
  // only through the page's own commands.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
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

  // A close request goes to the page when it guards closing (to save drafts first); the page then
  // closes the window itself.
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    if (!self->close_guard_) return FALSE;
    self->emit("shell:close-requested", Json(nullptr));
    return TRUE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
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
  bool close_guard_ = false;
  int exit_status_ = 0;
};

}  // namespace

std::unique_ptr<ShellBuilder> make_desktop_shell() { return std::make_unique<GtkShell>(); }

}  // namespace noteloom::platform
