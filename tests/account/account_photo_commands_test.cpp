// The four account photo commands against the fake cloud's photo service.
#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "account_fixture.h"
#include "fake_cloud/photo_service.h"
#include "lib/base64.h"
#include "lib/dispatcher.h"
#include "lib/reply_text.h"

namespace noteloom::account_test {
namespace {

using testing::PhotoScript;

constexpr char kEmail[] = "ada@example.test";
const std::string kChanged = "authentication failed: The account changed. Reopen the photo editor.";

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// A 512 by 512 RGBA PNG header padded to `size` bytes, its last byte `tag` so photos differ.
std::string photo_png(std::size_t size = 64, char tag = 'x') {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  put_u32(out, 13);
  out += "IHDR";
  put_u32(out, 512);
  put_u32(out, 512);
  out += std::string("\x08\x06\x00\x00\x00", 5);
  put_u32(out, 0);
  out.resize(size, '\0');
  out.back() = tag;
  return out;
}

class AccountPhotoTest : public AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    cloud_.add_account({.email = kEmail, .password = "pw", .name = "Ada", .username = "ada", .id = "user-1"});
    token_ = cloud_.issue_device_token(kEmail, "dev-1");
  }

  void sign_in_for_real() {
    ASSERT_TRUE(
        sync::keychain::store_connection(token_, {cloud_.base_url(), "user-1", kEmail, "dev-1", "Desk"})
            .ok());
  }

  CommandReply call_from(const std::string& window, const std::string& name, Json args) {
    Dispatcher dispatcher(CommandTable::builtin(), TaskRuntime::shared());
    std::promise<CommandReply> promise;
    auto future = promise.get_future();
    dispatcher.dispatch(IpcRequest{name, std::move(args), CallerContext{window, &app_},
                                   [&promise](CommandReply reply) { promise.set_value(std::move(reply)); }});
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    CommandReply reply = future.get();
    if (!reply) return reply;
    return materialize_reply(std::move(*reply));
  }

  CommandReply save(const std::string& png, std::uint64_t version,
                    const std::string& request_id = "request-1") {
    return call(
        "account_photo_save",
        {{"expectedOwner", "user-1"},
         {"input",
          {{"expectedVersion", version}, {"requestId", request_id}, {"contentBase64", base64_encode(png)}}}});
  }

  CommandReply remove(std::uint64_t version, const std::string& request_id = "request-2") {
    return call("account_photo_remove",
                {{"expectedOwner", "user-1"}, {"input", Json::array({version, request_id})}});
  }

  std::string token_;
};

TEST_F(AccountPhotoTest, SaveLoadAndRemoveRoundTrip) {
  sign_in_for_real();
  const std::string png = photo_png();
  auto saved = save(png, 0);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(*saved, (Json{{"version", 1},
                          {"hasPublication", false},
                          {"contentBase64", base64_encode(png)},
                          {"sha256", testing::FakeCloud::sha256_hex(png)}}));

  auto puts = requests_to("/auth/photo");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].method, "PUT");
  EXPECT_EQ(puts[0].header("X-NoteLoom-Account"), "user-1");
  EXPECT_EQ(puts[0].header("Content-Type"), "application/json");
  EXPECT_EQ(puts[0].body, R"({"content_base64":")" + base64_encode(png) +
                              R"(","expected_version":0,"request_id":"request-1"})");

  auto loaded = call("account_photo_load", {{"expectedOwner", "user-1"}});
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, *saved);

  // The same request again is answered from its first receipt.
  auto replayed = save(png, 0);
  ASSERT_TRUE(replayed.ok()) << replayed.error();
  EXPECT_EQ(*replayed, *saved);

  auto removed = remove(1);
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_EQ(
      *removed,
      (Json{{"version", 2}, {"hasPublication", false}, {"contentBase64", nullptr}, {"sha256", nullptr}}));

  // Removing when there is no photo still asks the service.
  cloud_.clear_requests();
  auto again = remove(2, "request-3");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ((*again)["version"], 3);
  ASSERT_EQ(requests_to("/auth/photo").size(), 1u);
  EXPECT_EQ(requests_to("/auth/photo")[0].method, "DELETE");
}

TEST_F(AccountPhotoTest, OnlyTheMainWindowManagesThePhoto) {
  const std::string refused = "authentication failed: Account photos must be managed in the main workspace.";
  const Json save_args{
      {"expectedOwner", "user-1"},
      {"input", {{"expectedVersion", 0}, {"requestId", "request-1"}, {"contentBase64", "AA=="}}}};
  for (bool signed_in : {false, true}) {
    if (signed_in) sign_in_for_real();
    for (const auto& [name, args] :
         {std::pair<std::string, Json>{"account_photo_profile", Json::object()},
          {"account_photo_load", {{"expectedOwner", "user-1"}}},
          {"account_photo_save", save_args},
          {"account_photo_remove",
           {{"expectedOwner", "user-1"}, {"input", Json::array({0, "request-1"})}}}}) {
      auto reply = call_from("settings", name, args);
      ASSERT_FALSE(reply.ok()) << name;
      EXPECT_EQ(reply.error(), refused) << name;
    }
  }
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(AccountPhotoTest, SignedOutProfileIsNullAndTheOthersAreNotConnected) {
  auto profile = call("account_photo_profile");
  ASSERT_TRUE(profile.ok()) << profile.error();
  EXPECT_TRUE(profile->is_null());
  for (auto reply :
       {call("account_photo_load", {{"expectedOwner", "user-1"}}), save(photo_png(), 0), remove(0)}) {
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "not connected to NoteLoom");
  }
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(AccountPhotoTest, ProfileCarriesTheVerifiedPhoto) {
  sign_in_for_real();
  const std::string long_name = std::string(199, 'a') + "éz";
  cloud_.on(
      "GET", "/auth/session",
      FakeResponse::json(
          {{"user", {{"id", "user-1"}, {"email", kEmail}, {"name", long_name}, {"username", nullptr}}}}));
  const std::string png = photo_png();
  cloud_.photos().seed("user-1", png, true);

  auto profile = call("account_photo_profile");
  ASSERT_TRUE(profile.ok()) << profile.error();
  EXPECT_EQ(*profile, (Json{{"ownerId", "user-1"},
                            {"displayName", std::string(199, 'a') + "é"},
                            {"username", nullptr},
                            {"photo",
                             {{"version", 1},
                              {"hasPublication", true},
                              {"contentBase64", base64_encode(png)},
                              {"sha256", testing::FakeCloud::sha256_hex(png)}}}}));

  cloud_.on("GET", "/auth/session", FakeResponse::json({{"user", user_record("user-2")}}));
  auto other = call("account_photo_profile");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), "authentication failed: The account changed. Reload your account photo.");

  // The first failure ends the command, whichever request it came from.
  cloud_.on("GET", "/auth/session", FakeResponse::json({{"error", "down"}}, 503));
  auto failed = call("account_photo_profile");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().rfind("api error: 503", 0), 0u) << failed.error();
}

TEST_F(AccountPhotoTest, ChangeGuardAndEncodingRefuseBeforeAnyRequest) {
  sign_in_for_real();
  const std::string guard =
      "other: The account photo change could not be verified. Reload it before continuing.";
  const std::string png = photo_png();
  struct Case {
    const char* name;
    Json input;
    std::string error;
  } cases[] = {
      {"7-character id",
       {{"expectedVersion", 0}, {"requestId", "abcdefg"}, {"contentBase64", base64_encode(png)}},
       guard},
      {"129-character id",
       {{"expectedVersion", 0}, {"requestId", std::string(129, 'a')}, {"contentBase64", base64_encode(png)}},
       guard},
      {"version 2^53",
       {{"expectedVersion", 1ull << 53}, {"requestId", "request-1"}, {"contentBase64", base64_encode(png)}},
       guard},
      {"Base64 one byte too long",
       {{"expectedVersion", 0}, {"requestId", "request-1"}, {"contentBase64", std::string(2'796'205, 'A')}},
       "other: The cropped account photo is too large."},
      {"non-canonical padding",
       {{"expectedVersion", 0}, {"requestId", "request-1"}, {"contentBase64", "AB=="}},
       "other: The cropped account photo encoding is invalid."},
      {"not a PNG",
       {{"expectedVersion", 0},
        {"requestId", "request-1"},
        {"contentBase64", base64_encode(std::string(64, 'p'))}},
       "other: Save a cropped 512 by 512 PNG photo no larger than 2 MiB."},
  };
  for (const auto& c : cases) {
    auto reply = call("account_photo_save", {{"expectedOwner", "user-1"}, {"input", c.input}});
    ASSERT_FALSE(reply.ok()) << c.name;
    EXPECT_EQ(reply.error(), c.error) << c.name;
  }
  auto negative =
      call("account_photo_save",
           {{"expectedOwner", "user-1"},
            {"input", {{"expectedVersion", -1}, {"requestId", "request-1"}, {"contentBase64", ""}}}});
  ASSERT_FALSE(negative.ok());
  EXPECT_EQ(negative.error().rfind("invalid args `input` for command `account_photo_save`: ", 0), 0u)
      << negative.error();
  EXPECT_TRUE(cloud_.requests().empty());

  // The largest accepted sizes pass every local check: 8 and 128 characters, 2^53 - 1, and a
  // Base64 text of exactly 2,796,204 bytes (a 2 MiB photo). The service then refuses the version.
  const std::string largest = photo_png(2 * 1024 * 1024);
  ASSERT_EQ(base64_encode(largest).size(), 2'796'204u);
  for (const auto& request_id : {std::string(8, 'a'), std::string(128, '-')}) {
    auto reply = call("account_photo_save", {{"expectedOwner", "user-1"},
                                             {"input",
                                              {{"expectedVersion", (1ull << 53) - 1},
                                               {"requestId", request_id},
                                               {"contentBase64", base64_encode(largest)}}}});
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().rfind("api error: 409 avatar_superseded", 0), 0u) << reply.error();
  }
}

TEST_F(AccountPhotoTest, OwnerMustBeTheStoredAccount) {
  sign_in_for_real();
  for (const char* owner : {"", "user-2"}) {
    auto reply = call("account_photo_load", {{"expectedOwner", owner}});
    ASSERT_FALSE(reply.ok()) << owner;
    EXPECT_EQ(reply.error(), kChanged) << owner;
  }
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(AccountPhotoTest, ServiceAnswersThatAreRefused) {
  sign_in_for_real();
  cloud_.photos().seed("user-1", photo_png());
  struct Case {
    const char* name;
    PhotoScript script;
    std::string error;
  } cases[] = {
      {"tampered image bytes",
       {.image = "tampered-bytes"},
       "other: The account photo image failed its integrity check."},
      {"image hash header in capitals",
       {.image = "tampered-hash"},
       "other: The account photo image did not match its verified receipt."},
      {"image of another type",
       {.image_type = "image/jpeg"},
       "other: The account photo image did not match its verified receipt."},
      {"oversize answer", {.answer = "oversize"}, "other: The account photo response is too large."},
      {"answer not JSON", {.answer = "not-json"}, "other: The account photo response could not be read."},
      {"answer as text/json",
       {.answer = "wrong-type"},
       "other: The account photo response was not private JSON."},
  };
  for (auto& c : cases) {
    cloud_.photos().script(c.script);
    auto reply = call("account_photo_load", {{"expectedOwner", "user-1"}});
    ASSERT_FALSE(reply.ok()) << c.name;
    EXPECT_EQ(reply.error(), c.error) << c.name;
  }

  // Without a declared length, the running total stops the read.
  cloud_.photos().script({.answer = "oversize"});
  cloud_.fault("GET", "/auth/photo", {.framing = FakeResponse::Framing::kChunked, .times = 1});
  auto chunked = call("account_photo_load", {{"expectedOwner", "user-1"}});
  ASSERT_FALSE(chunked.ok());
  EXPECT_EQ(chunked.error(), "other: The account photo response is too large.");

  // An image larger than 2 MiB is refused by its declared length.
  cloud_.photos().script({});
  cloud_.on("GET", "/auth/photo/image", [](const testing::FakeRequest&) {
    return FakeResponse::raw(200, std::string(2 * 1024 * 1024 + 1, 'x'), "image/png")
        .with_header("x-content-sha256", testing::FakeCloud::sha256_hex(photo_png()));
  });
  auto large = call("account_photo_load", {{"expectedOwner", "user-1"}});
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(large.error(), "other: The account photo image is too large.");
}

TEST_F(AccountPhotoTest, AnUpperCaseStateHashIsAnsweredInLowerCase) {
  sign_in_for_real();
  const std::string png = photo_png();
  cloud_.photos().seed("user-1", png);
  cloud_.on("GET", "/auth/photo", [this](const testing::FakeRequest& request) {
    FakeResponse answer = cloud_.stateful(request);
    Json state = Json::parse(answer.body);
    std::string hash = state["avatar_sha256"];
    for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    state["avatar_sha256"] = hash;
    return FakeResponse::json(state);
  });
  auto reply = call("account_photo_load", {{"expectedOwner", "user-1"}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["sha256"], testing::FakeCloud::sha256_hex(png));
}

TEST_F(AccountPhotoTest, SupersededChangesAreRefused) {
  sign_in_for_real();
  cloud_.photos().seed("user-1", photo_png());
  // Against an old version, the service refuses the change itself.
  auto stale = save(photo_png(64, 'y'), 0);
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error().rfind("api error: 409 avatar_superseded: ", 0), 0u) << stale.error();

  // A receipt that says another change came after this one.
  cloud_.photos().script({.superseded = true});
  auto superseded = save(photo_png(64, 'y'), 1);
  ASSERT_FALSE(superseded.ok());
  EXPECT_EQ(
      superseded.error(),
      "api error: 409 avatar_superseded: Your account photo changed after this request. Reload it before "
      "making another change.");
}

TEST_F(AccountPhotoTest, SigningOutWhileASaveWaitsEndsIt) {
  sign_in_for_real();
  std::atomic<bool> held{false};
  cloud_.photos().script({.hold = [&held] {
    held = true;
    ASSERT_TRUE(sync::keychain::clear_all().ok());
  }});
  auto reply = save(photo_png(), 0);
  EXPECT_TRUE(held);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), kChanged);
  // The cloud kept the photo; the web UI retries with the same request once signed in again.
  sign_in_for_real();
  cloud_.photos().script({});
  auto retried = save(photo_png(), 0);
  ASSERT_TRUE(retried.ok()) << retried.error();
  EXPECT_EQ((*retried)["version"], 1);
}

TEST_F(AccountPhotoTest, NoReplyOrOutputCarriesTheToken) {
  sign_in_for_real();
  ::testing::internal::CaptureStderr();
  cloud_.photos().seed("user-1", photo_png());
  cloud_.photos().script({.image = "tampered-bytes"});
  auto failed = call("account_photo_load", {{"expectedOwner", "user-1"}});
  cloud_.photos().script({});
  auto loaded = call("account_photo_profile");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(failed.ok());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(failed.error().find(token_), std::string::npos);
  EXPECT_EQ(loaded->dump().find(token_), std::string::npos);
  EXPECT_EQ(err.find(token_), std::string::npos);
  for (const auto& request : requests_to("/auth/photo"))
    EXPECT_EQ(request.header("Authorization"), "Bearer " + token_);
}

}  // namespace
}  // namespace noteloom::account_test
