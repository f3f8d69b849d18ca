// The floor of bench/print: what a print preview costs with nothing of NoteLoom in the way. Each run
// asks the fake cloud for the rendered snapshot (one POST over loopback with libcurl, the JSON
// parsed), then loads its HTML into a fresh hidden web view with scripts off, on an ephemeral
// context, through a custom scheme, and stops the clock when the load finishes.
//
// usage: print_floor <api base url> <device token> <document path> <source hash> <runs>
// Prints one line per run: the milliseconds from the request to the finished load.
#include <curl/curl.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

namespace {

std::string g_html;  // the HTML the scheme answers with

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The snapshot's HTML, fetched as NoteLoom's prepare fetches it.
std::string fetch_html(const std::string& base, const std::string& token, const std::string& path,
                       const std::string& hash, int run) {
  char id[37];
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", run);
  const std::string body = nlohmann::json{{"requestId", id}, {"path", path}, {"sourceHash", hash}}.dump();
  const std::string auth = "Authorization: Bearer " + token;
  std::string reply;
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, auth.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, (base + "/documents/exports/preview").c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) {
    std::fprintf(stderr, "the snapshot request failed: %s\n", curl_easy_strerror(code));
    std::exit(1);
  }
  return nlohmann::json::parse(reply).at("html").get<std::string>();
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream =
      g_memory_input_stream_new_from_data(g_html.data(), static_cast<gssize>(g_html.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_html.size()));
  webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: print_floor <api base url> <device token> <document path> <source hash> <runs>\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  webkit_web_context_register_uri_scheme(context, "floor", &serve, nullptr, nullptr);
  const int runs = std::atoi(argv[5]);
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    g_html = fetch_html(argv[1], argv[2], argv[3], argv[4], run);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 860, 1000);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    webkit_settings_set_enable_javascript(webkit_web_view_get_settings(view), FALSE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    g_signal_connect(view, "load-changed", G_CALLBACK(&on_load), nullptr);
    webkit_web_view_load_uri(view, ("floor://localhost/" + std::to_string(run)).c_str());
    gtk_main();
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    std::printf("%.1f\n", elapsed.count());
    std::fflush(stdout);
    gtk_widget_destroy(window);
  }
  g_object_unref(context);
  g_object_unref(data);
  return 0;
}
