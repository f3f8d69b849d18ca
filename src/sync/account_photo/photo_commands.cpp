// The account photo commands: account_photo_profile, account_photo_load, account_photo_save and
// account_photo_remove.
//
// They keep nothing between calls. Each takes a snapshot of the stored sign-in (AccountProof),
// talks to the cloud with a client built from it, and re-checks the stored sign-in after every
// cloud answer and around the Base64 encoding, so that a photo is never shown for an account the
// user has left meanwhile. Only the application's main window may manage the photo.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "lib/base64.h"
#include "lib/command.h"
#include "lib/task_runtime.h"
#include "sync/account_photo/account_proof.h"
#include "sync/account_photo/photo_checks.h"
#include "sync/account_photo/photo_inputs.h"
#include "sync/api/sync_reply.h"

namespace noteloom::sync::account_photo {
namespace {

constexpr std::size_t kMaxDisplayName = 200;
constexpr std::size_t kMaxUsername = 100;

Status<SyncError> window_gate(const CommandCall& call) {
  if (call.window_label() != "main") {
    return fail(SyncError::auth("Account photos must be managed in the main workspace."));
  }
  return Unit{};
}

// The snapshot of a command that needs a sign-in: NotConnected when nothing is stored.
SyncResult<AccountProof> signed_in_proof(const std::string& expected_owner) {
  auto proof = AccountProof::take(expected_owner);
  if (!proof) return proof.failure();
  if (!*proof) return fail(SyncError::not_connected());
  return std::move(**proof);
}

Json photo_reply(const VerifiedState& state, std::optional<std::string> content_base64) {
  return Json{{"version", state.version},
              {"hasPublication", state.has_publication},
              {"contentBase64", content_base64 ? Json(std::move(*content_base64)) : Json(nullptr)},
              {"sha256", state.sha256 ? Json(*state.sha256) : Json(nullptr)}};
}

// A photo state or receipt turned into the reply, the image fetched and verified when there is one.
SyncResult<Json> bitmap(const ApiClient& client, const AccountProof& proof, const Json& state) {
  auto verified = validate_state(state, proof.user_id());
  if (!verified) return verified.failure();
  if (!verified->sha256) {
    if (auto same = proof.check(); !same) return same.failure();
    return photo_reply(*verified, std::nullopt);
  }
  auto png = client.account_photo_png(verified->version, proof.user_id(), *verified->sha256);
  if (!png) return png.failure();
  if (auto same = proof.check(); !same) return same.failure();
  std::string encoded = base64_encode(*png);
  if (auto same = proof.check(); !same) return same.failure();
  return photo_reply(*verified, std::move(encoded));
}

// Sends a change (PUT or DELETE with `body`) and answers with the photo its receipt describes.
SyncResult<Json> change_photo(const std::string& expected_owner, const char* method, const Json& body,
                              const std::string& request_id, std::uint64_t expected_version) {
  auto proof = signed_in_proof(expected_owner);
  if (!proof) return proof.failure();
  auto client = proof->client();
  if (!client) return client.failure();
  auto receipt = client->account_photo_json(method, proof->user_id(), body);
  if (!receipt) return receipt.failure();
  if (auto same = proof->check(); !same) return same.failure();
  auto verified = validate_receipt(*receipt, proof->user_id(), request_id, expected_version);
  if (!verified) return verified.failure();
  return bitmap(*client, *proof, *receipt);
}

CommandReply account_photo_load(const CommandCall& call) {
  auto owner = call.required<std::string>("expectedOwner");
  if (!owner) return owner.failure();
  if (auto gate = window_gate(call); !gate) return fail(gate.error().display_text());

  auto photo = [&]() -> SyncResult<Json> {
    auto proof = signed_in_proof(*owner);
    if (!proof) return proof.failure();
    auto client = proof->client();
    if (!client) return client.failure();
    auto state = client->account_photo_json("GET", proof->user_id(), std::nullopt);
    if (!state) return state.failure();
    if (auto same = proof->check(); !same) return same.failure();
    return bitmap(*client, *proof, *state);
  }();
  return to_reply(std::move(photo));
}

CommandReply account_photo_save(const CommandCall& call) {
  auto owner = call.required<std::string>("expectedOwner");
  if (!owner) return owner.failure();
  auto input = call.required<PhotoUpload>("input");
  if (!input) return input.failure();
  if (auto gate = window_gate(call); !gate) return fail(gate.error().display_text());

  auto photo = [&]() -> SyncResult<Json> {
    if (auto guard = check_change(input->request_id, input->expected_version); !guard) return guard.failure();
    if (input->content_base64.size() > kMaxPhotoBase64Bytes) {
      return fail(SyncError::other("The cropped account photo is too large."));
    }
    auto png = base64_decode(input->content_base64);
    if (!png) return fail(SyncError::other("The cropped account photo encoding is invalid."));
    if (auto valid = validate_png(*png); !valid) return valid.failure();
    const Json body{{"content_base64", input->content_base64},
                    {"expected_version", input->expected_version},
                    {"request_id", input->request_id}};
    return change_photo(*owner, "PUT", body, input->request_id, input->expected_version);
  }();
  return to_reply(std::move(photo));
}

CommandReply account_photo_remove(const CommandCall& call) {
  auto owner = call.required<std::string>("expectedOwner");
  if (!owner) return owner.failure();
  auto input = call.required<PhotoChange>("input");
  if (!input) return input.failure();
  if (auto gate = window_gate(call); !gate) return fail(gate.error().display_text());

  auto photo = [&]() -> SyncResult<Json> {
    if (auto guard = check_change(input->request_id, input->expected_version); !guard) return guard.failure();
    const Json body{{"expected_version", input->expected_version}, {"request_id", input->request_id}};
    return change_photo(*owner, "DELETE", body, input->request_id, input->expected_version);
  }();
  return to_reply(std::move(photo));
}

// The profile and the photo state, fetched at once on the blocking pool. The command waits until
// both are in or one has failed; a request still running then is left to finish unobserved, its
// result dropped with the last reference to this state.
struct ProfileRequests {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<SyncResult<UserProfile>> profile;
  std::optional<SyncResult<Json>> state;

  bool settled() const { return (profile && state) || (profile && !*profile) || (state && !*state); }
};

SyncResult<std::pair<UserProfile, Json>> fetch_profile_and_state(const ApiClient& client,
                                                                 const std::string& user_id) {
  auto requests = std::make_shared<ProfileRequests>();
  TaskRuntime::shared().spawn_blocking([requests, client] {
    auto profile = client.whoami();
    std::lock_guard lock(requests->mutex);
    requests->profile.emplace(std::move(profile));
    requests->changed.notify_all();
  });
  TaskRuntime::shared().spawn_blocking([requests, client, user_id] {
    auto state = client.account_photo_json("GET", user_id, std::nullopt);
    std::lock_guard lock(requests->mutex);
    requests->state.emplace(std::move(state));
    requests->changed.notify_all();
  });
  std::unique_lock lock(requests->mutex);
  requests->changed.wait(lock, [&] { return requests->settled(); });
  if (requests->profile && !*requests->profile) return requests->profile->failure();
  if (requests->state && !*requests->state) return requests->state->failure();
  return std::pair{std::move(**requests->profile), std::move(**requests->state)};
}

CommandReply account_photo_profile(const CommandCall& call) {
  if (auto gate = window_gate(call); !gate) return fail(gate.error().display_text());

  auto profile = [&]() -> SyncResult<Json> {
    auto proof = AccountProof::take(std::nullopt);
    if (!proof) return proof.failure();
    if (!*proof) return Json(nullptr);
    auto client = (*proof)->client();
    if (!client) return client.failure();
    auto fetched = fetch_profile_and_state(*client, (*proof)->user_id());
    if (!fetched) return fetched.failure();
    if (auto same = (*proof)->check(); !same) return same.failure();
    auto& [user, state] = *fetched;
    if (user.id != (*proof)->user_id())
      return fail(SyncError::auth("The account changed. Reload your account photo."));
    auto photo = bitmap(*client, **proof, state);
    if (!photo) return photo.failure();
    return Json{
        {"ownerId", (*proof)->user_id()},
        {"displayName", first_characters(user.name, kMaxDisplayName)},
        {"username", user.username ? Json(first_characters(*user.username, kMaxUsername)) : Json(nullptr)},
        {"photo", std::move(*photo)}};
  }();
  return to_reply(std::move(profile));
}

const CommandRegistration kAccountPhotoCommands{{
    {"account_photo_profile", CommandMode::kAsync, account_photo_profile},
    {"account_photo_load", CommandMode::kAsync, account_photo_load},
    {"account_photo_save", CommandMode::kAsync, account_photo_save},
    {"account_photo_remove", CommandMode::kAsync, account_photo_remove},
}};

}  // namespace
}  // namespace noteloom::sync::account_photo
