/*
 * Copies the method and address of a WebKit request into a SchemeRequest, calls the handler
 * synchronously, and wraps the result in a stream-backed response, so a slow handler holds up the
 * GTK main loop.
 */
#include "platform/gtk/gtk_scheme_answer.h"

#include <cstdint>
#include <vector>

namespace noteloom::platform::gtk {

void answer_private_scheme(WebKitURISchemeRequest* request, gpointer data) {
  const auto& handler = *static_cast<const SchemeHandler*>(data);
  SchemeRequest req;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  req.method = method != nullptr ? method : "GET";
  req.uri = webkit_uri_scheme_request_get_uri(request);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  // A missing view or one without a label reaches the handler as an empty label, so the handler is
  // still called and decides the answer.
  const char* label =
      view != nullptr ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), kViewLabelKey)) : nullptr;
  SchemeResponse res = handler(label != nullptr ? label : "", req);
  // The stream reads the body in place; the body lives as long as the stream.
  auto* body = new std::vector<std::uint8_t>(std::move(res.body));
  GInputStream* stream =
      g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(body->size()), nullptr);
  // Ties the vector to the stream: it is deleted when the last reference to the stream goes, which
  // may be after this function returns.
  g_object_set_data_full(G_OBJECT(stream), "noteloom-body", body,
                         [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); });
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
  webkit_uri_scheme_response_set_content_type(response, res.content_type.c_str());
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(res.status), nullptr);
  if (!res.headers.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : res.headers)
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The response takes ownership of the headers, so they are not unreferenced here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops only the local references; WebKit holds its own while it reads the body.
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace noteloom::platform::gtk
