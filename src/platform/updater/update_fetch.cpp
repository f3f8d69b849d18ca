/*
 * Runs one blocking libcurl GET and returns the body in memory. While curl_easy_perform runs, curl
 * hands each piece of the body to on_body, which collects it in a Transfer on fetch()'s stack and
 * reports to the request's callbacks. Those callbacks hear only about 2xx answers; the body of any
 * other answer is collected too, but fetch() then returns an error in its place.
 */
#include "platform/updater/update_fetch.h"

#include <curl/curl.h>

#include <memory>

#include "lib/app_context.h"

namespace noteloom::platform::updater {
namespace {

struct Transfer {
  CURL* handle = nullptr;
  const FetchRequest* request = nullptr;
  std::string body;
  bool started = false;
  bool success_status = false;
};

// Called from on_body for every chunk and once more after the transfer; the flag makes only the
// first call count. By the first chunk the response headers are in, so status and length can be
// read from the handle.
void start_once(Transfer& t) {
  if (t.started) return;
  t.started = true;
  long status = 0;
  curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
  t.success_status = status >= 200 && status < 300;
  if (!t.success_status || !t.request->on_start) return;
  // curl reports -1 when the server announced no length, which is passed on as nullopt.
  curl_off_t length = -1;
  curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  t.request->on_start(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                  : std::nullopt);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  start_once(t);
  t.body.append(data, n);
  if (t.success_status && t.request->on_chunk) t.request->on_chunk(n);
  // Any count other than n would make curl abort the transfer with a write error.
  return n;
}

// The function-local static runs the global set-up once, even when several threads make their
// first fetch together.
void ensure_curl() {
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)initialised;
}

}  // namespace

Result<std::string> fetch(const FetchRequest& request) {
  ensure_curl();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle) return fail("NoteLoom could not prepare the request for " + request.what + ".");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
  if (!request.accept.empty()) {
    headers.reset(curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));
  }
  const std::string agent = std::string(kProductName) + "/" + kVersionText;

  Transfer transfer{handle.get(), &request, {}, false, false};
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // The caller admitted this address (https, or http on a loopback literal); a redirect must be https.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // Keeps curl from using signals for timeouts, which would be unsafe in a process with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // curl reads 0 as no time limit at all, so a timeout of 0 is raised to 1 ms.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::max<std::int64_t>(1, request.timeout.count())));
  curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  // curl keeps only the pointer, so `transfer` must outlive curl_easy_perform, as must the header
  // list.
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(h);
  if (code == CURLE_OPERATION_TIMEDOUT) {
    return fail("Fetching " + request.what + " took longer than " + std::to_string(request.timeout.count()) +
                " ms and was stopped.");
  }
  if (code != CURLE_OK) {
    return fail("NoteLoom could not fetch " + request.what + ": " + curl_easy_strerror(code) + ".");
  }
  // With an empty body on_body never ran, so on_start is still due here.
  start_once(transfer);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) {
    return fail("The server answered the request for " + request.what + " with status " +
                std::to_string(status) + ".");
  }
  // A member is not moved implicitly on return; without std::move the whole package would be
  // copied.
  return std::move(transfer.body);
}

}  // namespace noteloom::platform::updater
