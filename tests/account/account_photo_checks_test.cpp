// The account photo checks, without a network: the PNG header, photo states, receipts, the change
// guard, the strict inputs and the photo answers' reading.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sync/account_photo/photo_checks.h"
#include "sync/account_photo/photo_inputs.h"
#include "sync/api/api_client.h"

namespace noteloom::sync::account_photo {
namespace {

constexpr std::uint64_t kMaxExactVersion = (1ull << 53) - 1;
const std::string kHash(64, 'a');

struct PngHeader {
  std::uint32_t width = 512;
  std::uint32_t height = 512;
  std::uint8_t depth = 8;
  std::uint8_t colour = 6;
  std::uint8_t interlace = 0;
  std::size_t size = 33;
};

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// A PNG signature and header chunk (its CRC left at zero: nothing checks it), padded to `size`.
std::string png(const PngHeader& header = {}) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  put_u32(out, 13);
  out += "IHDR";
  put_u32(out, header.width);
  put_u32(out, header.height);
  out.push_back(static_cast<char>(header.depth));
  out.push_back(static_cast<char>(header.colour));
  out.push_back(0);
  out.push_back(0);
  out.push_back(static_cast<char>(header.interlace));
  put_u32(out, 0);
  out.resize(header.size, '\0');
  return out;
}

Json state(std::uint64_t version = 3, Json url = "/auth/photo/image?v=3", Json hash = kHash) {
  return Json{{"user_id", "user-1"},
              {"avatar_version", version},
              {"has_publication", true},
              {"avatar_url", std::move(url)},
              {"avatar_sha256", std::move(hash)}};
}

Json receipt(std::uint64_t version = 3) {
  Json out = state(version, "/auth/photo/image?v=" + std::to_string(version));
  out["request_id"] = "request-1";
  out["replayed"] = false;
  out["superseded"] = false;
  out["publication_updated"] = false;
  return out;
}

TEST(AccountPhotoChecks, PngHeaderMatrix) {
  const std::string refused = "Save a cropped 512 by 512 PNG photo no larger than 2 MiB.";
  std::string bad_signature = png();
  bad_signature[1] = 'Q';
  std::string second_chunk = png();
  second_chunk.replace(12, 4, "IDAT");
  struct Case {
    const char* name;
    std::string bytes;
    bool accepted;
  } cases[] = {
      {"33-byte RGBA", png(), true},
      {"RGB", png({.colour = 2}), true},
      {"2 MiB", png({.size = 2 * 1024 * 1024}), true},
      {"32 bytes", png().substr(0, 32), false},
      {"2 MiB + 1", png({.size = 2 * 1024 * 1024 + 1}), false},
      {"512 by 511", png({.height = 511}), false},
      {"511 by 512", png({.width = 511}), false},
      {"16-bit", png({.depth = 16}), false},
      {"palette", png({.colour = 3}), false},
      {"grey", png({.colour = 0}), false},
      {"grey with alpha", png({.colour = 4}), false},
      {"interlaced", png({.interlace = 1}), false},
      {"bad signature", bad_signature, false},
      {"first chunk not IHDR", second_chunk, false},
  };
  for (const auto& c : cases) {
    auto result = validate_png(c.bytes);
    EXPECT_EQ(result.ok(), c.accepted) << c.name;
    if (!c.accepted && !result.ok()) {
      EXPECT_EQ(result.error().display_text(), "other: " + refused) << c.name;
    }
  }
}

TEST(AccountPhotoChecks, StatesAreCheckedInOrder) {
  Json no_hash_with_path = state();
  no_hash_with_path["avatar_sha256"] = nullptr;
  Json missing_publication = state();
  missing_publication.erase("has_publication");
  Json other_user = state();
  other_user["user_id"] = "user-2";
  struct Case {
    const char* name;
    Json value;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"photo", state(), nullptr},
      {"no photo", state(0, nullptr, nullptr), nullptr},
      {"largest exact version", state(kMaxExactVersion, "/auth/photo/image?v=9007199254740991"), nullptr},
      {"other user", other_user, "The account photo belongs to a different account."},
      {"version 2^53", state(1ull << 53, "/auth/photo/image?v=9007199254740992"),
       "The account photo version is invalid."},
      {"negative version",
       [] {
         Json s = state();
         s["avatar_version"] = -1;
         return s;
       }(),
       "The account photo version is invalid."},
      {"fractional version",
       [] {
         Json s = state();
         s["avatar_version"] = 3.0;
         return s;
       }(),
       "The account photo version is invalid."},
      {"text version",
       [] {
         Json s = state();
         s["avatar_version"] = "3";
         return s;
       }(),
       "The account photo version is invalid."},
      {"publication missing", missing_publication, "The account photo receipt is invalid."},
      {"hash without a path", state(3, nullptr, kHash), "The account photo receipt is invalid."},
      {"path of another version", state(3, "/auth/photo/image?v=2"),
       "The account photo path could not be verified."},
      {"path without a hash", no_hash_with_path, "The account photo hash is invalid."},
      {"63 digits", state(3, "/auth/photo/image?v=3", std::string(63, 'a')),
       "The account photo hash is invalid."},
      {"65 digits", state(3, "/auth/photo/image?v=3", std::string(65, 'a')),
       "The account photo hash is invalid."},
      {"a g", state(3, "/auth/photo/image?v=3", std::string(63, 'a') + "g"),
       "The account photo hash is invalid."},
  };
  for (const auto& c : cases) {
    auto result = validate_state(c.value, "user-1");
    if (c.error == nullptr) {
      EXPECT_TRUE(result.ok()) << c.name << ": " << result.error().display_text();
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error().text(), c.error) << c.name;
    }
  }
}

TEST(AccountPhotoChecks, AnUpperCaseHashIsKeptInLowerCase) {
  auto verified = validate_state(state(3, "/auth/photo/image?v=3", std::string(64, 'A')), "user-1");
  ASSERT_TRUE(verified.ok());
  EXPECT_EQ(verified->sha256, std::string(64, 'a'));
  EXPECT_EQ(verified->version, 3u);
  EXPECT_TRUE(verified->has_publication);
}

TEST(AccountPhotoChecks, Receipts) {
  const std::string unverified =
      "The account photo save receipt could not be verified. Reload it to check the result.";
  const std::string wrong_version =
      "The account photo save version could not be verified. Reload it to check the result.";
  Json other_request = receipt();
  other_request["request_id"] = "request-2";
  Json replayed_missing = receipt();
  replayed_missing.erase("replayed");
  Json updated_text = receipt();
  updated_text["publication_updated"] = "yes";

  EXPECT_TRUE(validate_receipt(receipt(3), "user-1", "request-1", 2).ok());
  struct Case {
    const char* name;
    Json value;
    std::uint64_t expected_version;
    std::string error;
  } cases[] = {
      {"version equal to the expected one", receipt(3), 3, wrong_version},
      {"version two more", receipt(3), 1, wrong_version},
      {"expected version without a successor", receipt(3), UINT64_MAX, wrong_version},
      {"another request", other_request, 2, unverified},
      {"replayed missing", replayed_missing, 2, unverified},
      {"publication_updated as text", updated_text, 2, unverified},
  };
  for (const auto& c : cases) {
    auto result = validate_receipt(c.value, "user-1", "request-1", c.expected_version);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().text(), c.error) << c.name;
  }

  Json superseded = receipt();
  superseded["superseded"] = true;
  auto refused = validate_receipt(superseded, "user-1", "request-1", 2);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(
      refused.error().display_text(),
      "api error: 409 avatar_superseded: Your account photo changed after this request. Reload it before "
      "making another change.");
}

TEST(AccountPhotoChecks, ChangeGuard) {
  struct Case {
    std::string request_id;
    std::uint64_t version;
    bool accepted;
  } cases[] = {
      {std::string(8, 'a'), 0, true},
      {std::string(128, 'Z'), 0, true},
      {"aZ09-_aZ", kMaxExactVersion, true},
      {std::string(7, 'a'), 0, false},
      {std::string(129, 'a'), 0, false},
      {"abcd.efgh", 0, false},
      {"abcd efgh", 0, false},
      {"abcdéfgh", 0, false},
      {std::string(8, 'a'), kMaxExactVersion + 1, false},
  };
  for (const auto& c : cases) {
    auto result = check_change(c.request_id, c.version);
    EXPECT_EQ(result.ok(), c.accepted) << c.request_id << " " << c.version;
    if (!result.ok()) {
      EXPECT_EQ(result.error().text(),
                "The account photo change could not be verified. Reload it before continuing.");
    }
  }
}

TEST(AccountPhotoChecks, InputsAreReadStrictly) {
  using Reader = ArgReader<PhotoUpload>;
  auto object =
      Reader::read(Json{{"expectedVersion", 4}, {"requestId", "request-1"}, {"contentBase64", "AA=="}});
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_EQ(object->expected_version, 4u);
  EXPECT_EQ(object->request_id, "request-1");
  EXPECT_EQ(object->content_base64, "AA==");

  auto array = Reader::read(Json::array({4, "request-1", "AA=="}));
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(array->request_id, "request-1");

  auto change = ArgReader<PhotoChange>::read(Json::array({7, "request-1"}));
  ASSERT_TRUE(change.ok()) << change.error();
  EXPECT_EQ(change->expected_version, 7u);

  struct Case {
    const char* name;
    Json value;
    const char* error;
  } cases[] = {
      {"unknown key", Json{{"expectedVersion", 4}, {"requestId", "r"}, {"contentBase64", ""}, {"extra", 1}},
       "unknown field `extra`, expected one of `expectedVersion`, `requestId`, `contentBase64`"},
      {"missing key", Json{{"expectedVersion", 4}, {"requestId", "r"}}, "missing field `contentBase64`"},
      {"short array", Json::array({4, "r"}), "invalid length 2, expected struct PhotoUpload with 3 elements"},
      {"negative version", Json{{"expectedVersion", -1}, {"requestId", "r"}, {"contentBase64", ""}},
       "invalid"},
      {"fractional version", Json{{"expectedVersion", 1.5}, {"requestId", "r"}, {"contentBase64", ""}},
       "invalid"},
      {"text", Json("x"), "invalid type: string \"x\", expected struct PhotoUpload"},
  };
  for (const auto& c : cases) {
    auto result = Reader::read(c.value);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().rfind(c.error, 0), 0u) << c.name << ": " << result.error();
  }
}

HttpResponse answer(std::uint16_t status, std::string content_type, std::string body) {
  HttpResponse response;
  response.status = status;
  if (!content_type.empty()) response.headers.push_back({"content-type", std::move(content_type)});
  response.body = std::move(body);
  return response;
}

TEST(AccountPhotoChecks, AnswersAreReadByMediaTypeAndStatus) {
  struct Case {
    const char* name;
    HttpResponse response;
    std::string display;  // empty: accepted
  } cases[] = {
      {"JSON", answer(200, "application/json", "{}"), ""},
      {"mixed case with a charset", answer(200, " Application/JSON ; charset=UTF-8", "{}"), ""},
      {"text/json", answer(200, "text/json", "{}"),
       "other: The account photo response was not private JSON."},
      {"no media type", answer(200, "", "{}"), "other: The account photo response was not private JSON."},
      {"control byte in the media type", answer(200, "application/json\x01", "{}"),
       "other: The account photo response was not private JSON."},
      {"not JSON", answer(200, "application/json", "<html>"),
       "other: The account photo response could not be read."},
      {"error not JSON", answer(502, "text/html", "<html>"),
       "other: The account photo response could not be read."},
      {"superseded", answer(409, "application/json", R"({"code":"avatar_superseded","error":"Changed."})"),
       "api error: 409 avatar_superseded: Changed."},
      {"error without texts", answer(500, "application/json", R"({"code":5})"),
       "api error: 500 : The account photo could not be saved. Reload and try again."},
      {"long code and message",
       answer(400, "application/json",
              Json{{"code", std::string(100, 'c')}, {"error", std::string(500, 'e')}}.dump()),
       "api error: 400 " + std::string(80, 'c') + ": " + std::string(400, 'e')},
  };
  for (auto& c : cases) {
    auto result = ApiClient::account_photo_response(c.response);
    if (c.display.empty()) {
      EXPECT_TRUE(result.ok()) << c.name << ": " << result.error().display_text();
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error().display_text(), c.display) << c.name;
    }
  }
}

TEST(AccountPhotoChecks, FirstCharactersCountScalarValues) {
  EXPECT_EQ(first_characters("ab", 5), "ab");
  EXPECT_EQ(first_characters("éé€😀x", 4), "éé€😀");
  EXPECT_EQ(first_characters("😀😀", 1), "😀");
}

}  // namespace
}  // namespace noteloom::sync::account_photo
