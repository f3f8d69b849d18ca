// The request and response records, and faults scripted over the built-in answers.
#include <atomic>
#include <map>
#include <stdexcept>

#include "fake_cloud/cloud_state.h"
#include "fake_cloud/fake_cloud.h"
#include "lib/url_query.h"

namespace noteloom::testing {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

template <typename T>
std::optional<T> member(const Json& value, const char* key) {
  auto it = value.find(key);
  if (it == value.end() || it->is_null()) return std::nullopt;
  try {
    return it->get<T>();
  } catch (const Json::exception&) {
    throw std::invalid_argument(std::string("The fault member ") + key + " has the wrong type.");
  }
}

}  // namespace

std::optional<std::string> FakeRequest::header(std::string_view name) const {
  const std::string wanted = lower(name);
  for (const auto& [key, value] : headers) {
    if (key == wanted) return value;
  }
  return std::nullopt;
}

std::optional<std::string> FakeRequest::query_param(std::string_view name) const {
  for (const auto& param : query_params(query, false)) {
    if (param.raw_key == name) return std::string(param.raw_value);
  }
  return std::nullopt;
}

Json FakeRequest::to_json() const {
  Json header_list = Json::array();
  for (const auto& [name, value] : headers) header_list.push_back({name, value});
  return {{"method", method}, {"target", target},       {"path", path},
          {"query", query},   {"headers", header_list}, {"body", body}};
}

FakeResponse FakeResponse::json(const Json& body, int status) {
  return raw(status, body.dump(), "application/json");
}

FakeResponse FakeResponse::raw(int status, std::string body, std::string content_type) {
  FakeResponse response;
  response.status = status;
  response.body = std::move(body);
  if (!content_type.empty()) response.headers.emplace_back("Content-Type", std::move(content_type));
  return response;
}

FakeResponse FakeResponse::redirect(int status, std::string location) {
  FakeResponse response;
  response.status = status;
  response.headers.emplace_back("Location", std::move(location));
  return response;
}

FakeResponse& FakeResponse::set_header(std::string_view name, std::string value) {
  const std::string wanted = lower(name);
  std::erase_if(headers, [&](const auto& header) { return lower(header.first) == wanted; });
  headers.emplace_back(std::string(name), std::move(value));
  return *this;
}

FakeFault FakeFault::from_json(const Json& value) {
  if (!value.is_object()) throw std::invalid_argument("A fault is a JSON object.");
  FakeFault fault;
  fault.status = member<int>(value, "status");
  fault.body = member<std::string>(value, "body");
  if (auto headers = member<std::map<std::string, std::string>>(value, "headers")) {
    for (auto& [name, text] : *headers) fault.headers.emplace_back(name, text);
  }
  fault.delay = std::chrono::milliseconds(member<std::int64_t>(value, "delay_ms").value_or(0));
  fault.close_without_reply = member<bool>(value, "close_without_reply").value_or(false);
  fault.cut_after = member<std::size_t>(value, "cut_after");
  fault.stall_after = member<std::size_t>(value, "stall_after");
  if (auto framing = member<std::string>(value, "framing")) {
    if (*framing == "content-length")
      fault.framing = FakeResponse::Framing::kContentLength;
    else if (*framing == "chunked")
      fault.framing = FakeResponse::Framing::kChunked;
    else if (*framing == "close")
      fault.framing = FakeResponse::Framing::kClose;
    else
      throw std::invalid_argument("The fault's framing is content-length, chunked or close.");
  }
  fault.redirects = member<int>(value, "redirects").value_or(0);
  fault.times = member<int>(value, "times");
  return fault;
}

FakeResponse FakeFault::apply(const FakeRequest& request, const std::function<FakeResponse()>& service,
                              std::string_view hop_prefix, bool head_before_drop) const {
  if (redirects > 0)
    return FakeResponse::redirect(302, redirect_hop(redirects - 1, std::string(hop_prefix) + request.target));
  FakeResponse response =
      status ? FakeResponse::raw(*status, body.value_or(R"({"error":"scripted failure"})")) : service();
  if (!status && body) response.body = *body;
  for (const auto& [name, value] : headers) response.set_header(name, value);
  response.delay = delay;
  if (head_before_drop && close_without_reply) {
    response.cut_after = 0;
  } else {
    response.close_without_reply = close_without_reply;
    response.cut_after = cut_after;
  }
  response.stall_after = stall_after;
  if (framing) response.framing = *framing;
  return response;
}

void FakeCloud::fault(std::string method, std::string path, FakeFault fault, bool prefix) {
  auto remaining = std::make_shared<std::atomic<int>>(fault.times.value_or(0));
  FakeHandler handler = [this, fault = std::move(fault), remaining](const FakeRequest& request) {
    if (fault.times && remaining->fetch_sub(1) <= 0) return stateful(request);
    return fault.apply(request, [&] { return stateful(request); });
  };
  if (prefix)
    on_prefix(std::move(method), std::move(path), std::move(handler));
  else
    on(std::move(method), std::move(path), std::move(handler));
}

}  // namespace noteloom::testing
