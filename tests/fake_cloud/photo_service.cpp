#include "fake_cloud/photo_service.h"

#include <cctype>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <variant>

#include "lib/base64.h"
#include "lib/url_query.h"

namespace noteloom::testing {
namespace {

FakeResponse error(int status, std::string message, std::string code = {}) {
  Json body{{"error", std::move(message)}};
  if (!code.empty()) body["code"] = std::move(code);
  return FakeResponse::json(body, status);
}

Json control_body(const FakeRequest& request) {
  Json body = Json::parse(request.body.empty() ? "{}" : request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object())
    throw std::invalid_argument("The control body must be a JSON object.");
  return body;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

struct PhotoService::Impl {
  struct Photo {
    std::uint64_t version = 0;
    bool has_publication = false;
    std::optional<std::string> png;  // none when the account has no photo
    std::string sha256;
    std::map<std::string, Json> receipts;  // by request id
  };

  explicit Impl(CloudState& cloud) : state(cloud) {}

  CloudState& state;
  std::mutex mutex;
  std::map<std::string, Photo> photos;  // by account id
  PhotoScript script;

  Json state_json(const std::string& user_id, const Photo& photo) const {
    return Json{{"user_id", user_id},
                {"avatar_version", photo.version},
                {"has_publication", photo.has_publication},
                {"avatar_url",
                 photo.png ? Json("/auth/photo/image?v=" + std::to_string(photo.version)) : Json(nullptr)},
                {"avatar_sha256", photo.png ? Json(photo.sha256) : Json(nullptr)}};
  }

  // A JSON answer as the script shapes it.
  FakeResponse answer(const Json& body) const {
    if (script.answer == "oversize") {
      Json padded = body;
      padded["padding"] = std::string(40 * 1024, 'x');
      return FakeResponse::json(padded);
    }
    if (script.answer == "not-json") return FakeResponse::raw(200, "<html>photo</html>", "text/html");
    if (script.answer == "wrong-type") return FakeResponse::raw(200, body.dump(), "text/json");
    return FakeResponse::json(body);
  }

  // `route(user_id, photo)` for the request's account, under the lock; 401 or 403 otherwise.
  template <typename Route>
  FakeResponse as_account(const FakeRequest& request, Route&& route) {
    auto caller = state.device_account(request);
    if (auto* refused = std::get_if<FakeResponse>(&caller)) return *refused;
    const auto& user_id = std::get<std::string>(caller);
    if (request.header("x-noteloom-account") != user_id) {
      return error(403, "The account header does not match the signed-in account.", "ACCOUNT_MISMATCH");
    }
    std::unique_lock lock(mutex);
    return route(user_id, photos[user_id], lock);
  }

  FakeResponse read(const FakeRequest& request) {
    return as_account(request, [&](const std::string& user_id, Photo& photo, std::unique_lock<std::mutex>&) {
      return answer(state_json(user_id, photo));
    });
  }

  FakeResponse change(const FakeRequest& request, bool remove) {
    return as_account(
        request, [&](const std::string& user_id, Photo& photo, std::unique_lock<std::mutex>& lock) {
          Json body = Json::parse(request.body, nullptr, false);
          if (body.is_discarded() || !body.is_object() || !body.contains("request_id") ||
              !body["request_id"].is_string() || !body.contains("expected_version") ||
              !body["expected_version"].is_number_unsigned() ||
              (!remove && (!body.contains("content_base64") || !body["content_base64"].is_string()))) {
            return error(400, "The photo change is malformed.", "INVALID_REQUEST");
          }
          const std::string request_id = body["request_id"];
          if (auto seen = photo.receipts.find(request_id); seen != photo.receipts.end()) {
            Json replayed = seen->second;
            replayed["replayed"] = true;
            return answer(replayed);
          }
          if (body["expected_version"].get<std::uint64_t>() != photo.version) {
            return error(409, "The account photo changed after this request.", "avatar_superseded");
          }
          if (remove) {
            photo.png.reset();
            photo.sha256.clear();
          } else {
            auto png = base64_decode(body["content_base64"].get<std::string>());
            if (!png) return error(400, "The photo is not Base64.", "INVALID_REQUEST");
            photo.sha256 = FakeCloud::sha256_hex(*png);
            photo.png = std::move(*png);
          }
          ++photo.version;
          Json receipt = state_json(user_id, photo);
          receipt["request_id"] = request_id;
          receipt["replayed"] = false;
          receipt["superseded"] = script.superseded;
          receipt["publication_updated"] = photo.has_publication;
          photo.receipts[request_id] = receipt;
          if (auto hold = script.hold) {
            lock.unlock();
            hold();
            lock.lock();
          }
          return answer(receipt);
        });
  }

  FakeResponse image(const FakeRequest& request) {
    return as_account(request, [&](const std::string&, Photo& photo, std::unique_lock<std::mutex>&) {
      if (!photo.png || request.query_param("v") != std::to_string(photo.version)) {
        return error(404, "No account photo of this version.", "NOT_FOUND");
      }
      std::string bytes = *photo.png;
      std::string hash = photo.sha256;
      if (script.image == "tampered-bytes") bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
      if (script.image == "tampered-hash") hash = upper(hash);
      return FakeResponse::raw(200, std::move(bytes), script.image_type)
          .with_header("x-content-sha256", hash);
    });
  }

  FakeResponse control_seed(const FakeRequest& request) {
    Json body = control_body(request);
    auto id = state.account_id(body.value("email", ""));
    if (!id) throw std::invalid_argument("No account has this e-mail address.");
    auto png = base64_decode(body.value("content_base64", ""));
    if (!png) throw std::invalid_argument("content_base64 is not Base64.");
    const std::uint64_t version = seed_photo(*id, std::move(*png), body.value("has_publication", false));
    return FakeResponse::json({{"version", version}});
  }

  FakeResponse control_read(const FakeRequest& request) {
    std::string email;
    for (auto& param : query_params(request.query, /*plus_is_space=*/false)) {
      if (param.key == "email") email = param.value;
    }
    auto id = state.account_id(email);
    if (!id) throw std::invalid_argument("No account has this e-mail address.");
    std::lock_guard lock(mutex);
    const Photo& photo = photos[*id];
    Json reply = state_json(*id, photo);
    reply["content_base64"] = photo.png ? Json(base64_encode(*photo.png)) : Json(nullptr);
    return FakeResponse::json(reply);
  }

  FakeResponse control_script(const FakeRequest& request) {
    Json body = control_body(request);
    std::lock_guard lock(mutex);
    script.superseded = body.value("superseded", script.superseded);
    script.image = body.value("image", script.image);
    script.answer = body.value("answer", script.answer);
    script.image_type = body.value("image_type", script.image_type);
    return FakeResponse::json(Json::object());
  }

  std::uint64_t seed_photo(const std::string& user_id, std::string png, bool has_publication) {
    std::lock_guard lock(mutex);
    Photo& photo = photos[user_id];
    photo.sha256 = FakeCloud::sha256_hex(png);
    photo.png = std::move(png);
    photo.has_publication = has_publication;
    return ++photo.version;
  }
};

PhotoService::PhotoService(CloudState& state) : impl_(std::make_unique<Impl>(state)) {}
PhotoService::~PhotoService() = default;

std::vector<FakeRoute> PhotoService::routes() {
  Impl& impl = *impl_;
  auto route = [](std::string method, std::string path, FakeHandler handler) {
    return FakeRoute{std::move(method), std::move(path), false, true, std::move(handler)};
  };
  // A control call that cannot be taken answers 400 with its sentence.
  auto control = [&impl](auto member) {
    return [member, &impl](const FakeRequest& request) {
      try {
        return (impl.*member)(request);
      } catch (const std::exception& e) {
        return error(400, e.what());
      }
    };
  };
  return {
      route("GET", "/auth/photo", [&impl](const FakeRequest& r) { return impl.read(r); }),
      route("PUT", "/auth/photo", [&impl](const FakeRequest& r) { return impl.change(r, false); }),
      route("DELETE", "/auth/photo", [&impl](const FakeRequest& r) { return impl.change(r, true); }),
      route("GET", "/auth/photo/image", [&impl](const FakeRequest& r) { return impl.image(r); }),
      route("POST", "/__fake/photo", control(&Impl::control_seed)),
      route("GET", "/__fake/photo", control(&Impl::control_read)),
      route("POST", "/__fake/photo/script", control(&Impl::control_script)),
  };
}

void PhotoService::reset() {
  std::lock_guard lock(impl_->mutex);
  impl_->photos.clear();
  impl_->script = {};
}

std::uint64_t PhotoService::seed(const std::string& user_id, std::string png, bool has_publication) {
  return impl_->seed_photo(user_id, std::move(png), has_publication);
}

void PhotoService::script(PhotoScript script) {
  std::lock_guard lock(impl_->mutex);
  impl_->script = std::move(script);
}

}  // namespace noteloom::testing
