// Strict reading of the cloud's reply records, and the stored text of a folder-move reply.
#include <gtest/gtest.h>

#include <functional>

#include "lib/bounded_json.h"
#include "support/deep_json.h"
#include "sync/api/account_records.h"
#include "sync/api/api_error.h"
#include "sync/api/strict_json.h"
#include "sync/api/sync_records.h"

namespace noteloom::sync {
namespace {

// Whether `body` reads as T.
template <typename T>
bool reads(std::string_view body) {
  return read_record<T>(body).ok();
}

TEST(StrictJson, RefusesDuplicateKeysAndTrailingText) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"a":1,"b":2})", true},
      {" \t\r\n{\"a\":1} \n\t", true},
      {R"({"a":1,"a":1})", false},        // duplicate even with equal values
      {R"({"x":{"a":1,"a":2}})", false},  // nested duplicate
      {R"([{"a":1},{"a":2}])", true},     // same key in two objects is fine
      {R"({"a":1} x)", false},            // trailing text
      {R"({"a":1}{})", false},
      {R"({"a":1},)", false},
      {"", false},
      {R"({"a":1)", false},
      {R"({"a":1 /* c */})", false},  // no comments
      {R"({"a":{"b":[1,{"c":null}]},"d":"e"})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_strict_json(c.text).ok(), c.ok) << c.text;
}

TEST(StrictJson, BuildsTheSameValueAsTheOrdinaryParser) {
  const char* text =
      R"({"events":[{"seq":1,"tags":["a","b"],"n":null,"f":1.5,"big":18446744073709551615}],"x":{}})";
  auto parsed = parse_strict_json(text);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(*parsed, Json::parse(text));
}

TEST(StrictJson, DuplicateKeyErrorNamesTheKey) {
  auto parsed = parse_strict_json(R"({"seq":1,"seq":2})");
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error().find("seq"), std::string::npos) << parsed.error();
}

TEST(StrictJson, NestingIsBoundedAt512Levels) {
  using noteloom::testing::deep_json_text;
  struct Case {
    std::size_t depth;
    bool ok;
  };
  const Case cases[] = {{kJsonDepthLimit, true}, {kJsonDepthLimit + 1, false}, {100'000, false}};
  for (noteloom::testing::Nesting nesting : noteloom::testing::kAllNestings) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(noteloom::testing::nesting_name(nesting)) + " " + std::to_string(c.depth));
      const std::string text = deep_json_text(nesting, c.depth);
      auto parsed = parse_strict_json(text);
      ASSERT_EQ(parsed.ok(), c.ok);
      if (c.ok) {
        EXPECT_EQ(*parsed, Json::parse(text));
      } else {
        EXPECT_EQ(parsed.error(), "The JSON text nests deeper than 512 levels.");
      }
      // A reply record with the deep value under a key it does not know: read past, or refused.
      const std::string reply = R"({"error":"Nope","detail":)" + deep_json_text(nesting, c.depth - 1) + "}";
      EXPECT_EQ(reads<ApiError>(reply), c.ok);
    }
  }
}

// ---- Account records ----

constexpr const char* kProfile =
    R"({"id":"u1","email":"a@b.c","name":"Ann","username":"ann","capture_email":"in@b.c"})";

TEST(AccountRecords, DeviceTokenResponseNeedsAllSixMembers) {
  const std::string full =
      std::string(R"({"token":"t","device_id":"d","device_name":"Mac","device_type":"macos",)") +
      R"("created_at":"2026-12-17T00:00:00Z","user":)" + kProfile + R"(,"extra":[1,{"k":2}]})";
  auto record = read_record<DeviceTokenResponse>(full);
  ASSERT_TRUE(record.ok()) << record.error();
  EXPECT_EQ(record->token, "t");
  EXPECT_EQ(record->device_type, "macos");
  EXPECT_EQ(record->user.capture_email, "in@b.c");

  for (const char* key : {"token", "device_id", "device_name", "device_type", "created_at", "user"}) {
    Json body = Json::parse(full);
    body.erase(key);
    EXPECT_FALSE(reads<DeviceTokenResponse>(body.dump())) << "without " << key;
  }
}

TEST(AccountRecords, UserProfileFieldRules) {
  struct Case {
    const char* body;
    bool ok;
    std::string name;
    std::optional<std::string> username;
  };
  const Case cases[] = {
      {R"({"id":"u","email":"e","name":"N","username":"n"})", true, "N", "n"},
      {R"({"id":"u","email":"e","name":null})", true, "", std::nullopt},
      {R"({"id":"u","email":"e"})", true, "", std::nullopt},
      {R"({"id":"u","email":"e","username":null,"avatar":{"x":1}})", true, "", std::nullopt},
      {R"({"id":"u","email":null})", false, "", std::nullopt},
      {R"({"id":"u"})", false, "", std::nullopt},
      {R"({"id":7,"email":"e"})", false, "", std::nullopt},
      {R"({"id":"u","email":"e","name":3})", false, "", std::nullopt},
      {R"({"id":"u","email":"e","username":false})", false, "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto profile = read_record<UserProfile>(c.body);
    ASSERT_EQ(profile.ok(), c.ok) << c.body;
    if (!c.ok) continue;
    EXPECT_EQ(profile->name, c.name) << c.body;
    EXPECT_EQ(profile->username, c.username) << c.body;
    EXPECT_EQ(profile->capture_email, std::nullopt) << c.body;
  }
}

TEST(AccountRecords, SessionResponseNeedsAUser) {
  EXPECT_TRUE(reads<SessionResponse>(std::string(R"({"user":)") + kProfile + "}"));
  EXPECT_FALSE(reads<SessionResponse>(R"({})"));
  EXPECT_FALSE(reads<SessionResponse>(R"({"user":null})"));
  EXPECT_FALSE(reads<SessionResponse>(R"({"user":{"id":"u"}})"));
}

TEST(AccountRecords, VaultWipeResponseIntegersAndReply) {
  const char* body =
      R"({"success":true,"pageCount":3,"attachmentsDeleted":0,"vectorsDeleted":9000000000,"x":1})";
  auto wipe = read_record<VaultWipeResponse>(body);
  ASSERT_TRUE(wipe.ok()) << wipe.error();
  EXPECT_EQ(wipe->vectors_deleted, 9000000000);
  EXPECT_EQ(wipe->to_json().dump(),
            R"({"success":true,"pageCount":3,"attachmentsDeleted":0,"vectorsDeleted":9000000000})");

  EXPECT_FALSE(reads<VaultWipeResponse>(
      R"({"success":true,"pageCount":3.0,"attachmentsDeleted":0,"vectorsDeleted":0})"));
  EXPECT_FALSE(reads<VaultWipeResponse>(
      R"({"success":true,"pageCount":3e0,"attachmentsDeleted":0,"vectorsDeleted":0})"));
  EXPECT_FALSE(
      reads<VaultWipeResponse>(R"({"success":1,"pageCount":3,"attachmentsDeleted":0,"vectorsDeleted":0})"));
  EXPECT_FALSE(reads<VaultWipeResponse>(
      R"({"success":true,"page_count":3,"attachmentsDeleted":0,"vectorsDeleted":0})"));
}

// ---- Sync records ----

constexpr const char* kEvent = R"({"seq":5,"op":"write","path":"a.md","created_at":"t"})";

TEST(SyncRecords, VaultEventOptionalAndRequiredFields) {
  for (const char* body : {kEvent, R"({"seq":5,"op":"write","path":"a.md","created_at":"t",
                                       "content_hash":null,"device_id":null,"origin":null})"}) {
    auto event = read_record<VaultEvent>(body);
    ASSERT_TRUE(event.ok()) << event.error();
    EXPECT_EQ(event->content_hash, std::nullopt);
    EXPECT_EQ(event->device_id, std::nullopt);
    EXPECT_EQ(event->origin, std::nullopt);
  }
  struct Case {
    const char* body;
    bool ok;
  };
  const Case cases[] = {
      {R"({"seq":5,"op":"write","path":"a.md"})", false},                              // no created_at
      {R"({"seq":"5","op":"write","path":"a.md","created_at":"t"})", false},           // seq as text
      {R"({"seq":5.5,"op":"write","path":"a.md","created_at":"t"})", false},           // fraction
      {R"({"seq":5.0,"op":"write","path":"a.md","created_at":"t"})", false},           // still a fraction
      {R"({"seq":9223372036854775808,"op":"w","path":"a","created_at":"t"})", false},  // above i64
      {R"({"seq":-9223372036854775808,"op":"w","path":"a","created_at":"t"})", true},
      {R"({"seq":9223372036854775807,"op":"w","path":"a","created_at":"t"})", true},
      {R"({"seq":5,"op":"rename","path":"a.md","created_at":"t"})", true},  // any op text
      {R"({"seq":5,"op":"write","path":null,"created_at":"t"})", false},
      {R"({"seq":5,"op":"write","path":"a","created_at":"t","content_hash":7})", false},
      {R"({"seq":5,"op":"write","path":"a","created_at":"t","seq":5})", false},  // duplicate
      {R"([5,"write","a",null,null,null,"t"])", false},                          // not an object
  };
  for (const auto& c : cases) EXPECT_EQ(reads<VaultEvent>(c.body), c.ok) << c.body;
}

TEST(SyncRecords, ChangesResponseIsRefusedWholeForOneBadEvent) {
  auto empty = read_record<ChangesResponse>(R"({"events":[],"next_cursor":0,"head":0,"has_more":false})");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->events.empty());

  auto two = read_record<ChangesResponse>(std::string(R"({"events":[)") + kEvent + "," + kEvent +
                                          R"(],"next_cursor":6,"head":9,"has_more":true})");
  ASSERT_TRUE(two.ok()) << two.error();
  EXPECT_EQ(two->events.size(), 2u);
  EXPECT_EQ(two->head, 9);

  EXPECT_FALSE(reads<ChangesResponse>(
      std::string(R"({"events":[)") + kEvent +
      R"(,{"seq":6,"op":"write","path":"b.md"}],"next_cursor":6,"head":9,"has_more":true})"));
  EXPECT_FALSE(reads<ChangesResponse>(R"({"events":[],"next_cursor":0,"has_more":false})"));
  EXPECT_FALSE(reads<ChangesResponse>(R"({"events":null,"next_cursor":0,"head":0,"has_more":false})"));
  EXPECT_FALSE(reads<ChangesResponse>(R"({"events":[],"next_cursor":0,"head":0,"has_more":"no"})"));
  EXPECT_FALSE(reads<ChangesResponse>(R"({"events":[],"next_cursor":0,"head":0,"has_more":false}   x)"));
}

TEST(SyncRecords, PageContentDefaultsAndRefusals) {
  auto minimal =
      read_record<PageResponse>(R"({"page":{"path":"p.md","title":"T","area":"A","content":"x"}})");
  ASSERT_TRUE(minimal.ok()) << minimal.error();
  const auto& page = minimal->page;
  EXPECT_EQ(page.document_id, std::nullopt);
  EXPECT_EQ(page.type, "");
  EXPECT_EQ(page.content_hash, "");
  EXPECT_EQ(page.confidence, "");
  EXPECT_TRUE(page.tags.empty());
  EXPECT_EQ(page.created_at, "");
  EXPECT_EQ(page.updated_at, "");

  // A key outside the table reads as if it were absent, whatever it holds.
  auto with_extra = read_record<PageResponse>(
      R"({"page":{"path":"p.md","title":"T","area":"A","content":"x","rich":{"doc":[1,null,{"a":"b"}]},"n":null}})");
  ASSERT_TRUE(with_extra.ok()) << with_extra.error();
  EXPECT_EQ(with_extra->page, page);

  auto full = read_record<PageResponse>(
      R"({"page":{"document_id":"d1","path":"p.md","title":"T","area":"A","type":"note","content":"x",)"
      R"("content_hash":"h","confidence":"high","tags":["a","b"],"created_at":"c","updated_at":"u"}})");
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->page.document_id, "d1");
  EXPECT_EQ(full->page.tags, (std::vector<std::string>{"a", "b"}));

  const char* refused[] = {
      R"({"page":{"path":"p.md","area":"A","content":"x"}})",   // no title
      R"({"page":{"path":"p.md","title":"T","content":"x"}})",  // no area
      R"({"page":{"path":"p.md","title":"T","area":"A","content":"x","tags":null}})",
      R"({"page":{"path":"p.md","title":"T","area":"A","content":"x","tags":["a",1]}})",
      R"({"page":{"path":"p.md","title":"T","area":"A","content":"x","type":null}})",
      R"({"page":null})",
      R"({})",
  };
  for (const char* body : refused) EXPECT_FALSE(reads<PageResponse>(body)) << body;
}

TEST(SyncRecords, FileContentRules) {
  auto file = read_record<FileResponse>(
      R"({"file":{"path":"_assets/a.png","content_base64":"AA==","content_hash":"h"}})");
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(file->file.mime_type, std::nullopt);
  EXPECT_EQ(file->file.size_bytes, std::nullopt);

  auto sized = read_record<FileResponse>(
      R"({"file":{"path":"a","content_base64":"","content_hash":"h","mime_type":"image/png","size_bytes":12}})");
  ASSERT_TRUE(sized.ok()) << sized.error();
  EXPECT_EQ(sized->file.size_bytes, 12);

  EXPECT_FALSE(reads<FileResponse>(R"({"file":{"path":"a","content_hash":"h"}})"));
  EXPECT_FALSE(reads<FileResponse>(
      R"({"file":{"path":"a","content_base64":"","content_hash":"h","size_bytes":1.5}})"));
}

TEST(SyncRecords, WriteAndDeleteResponsesNeedSeq) {
  EXPECT_TRUE(reads<WriteResponse>(R"({"success":true,"path":"a.md","content_hash":"h","seq":3})"));
  EXPECT_FALSE(reads<WriteResponse>(R"({"success":true,"path":"a.md","content_hash":"h"})"));
  EXPECT_TRUE(reads<DeleteResponse>(R"({"success":false,"seq":-1})"));
  EXPECT_FALSE(reads<DeleteResponse>(R"({"success":true})"));
}

TEST(SyncRecords, ApiErrorReadability) {
  struct Case {
    const char* body;
    bool ok;
  };
  const Case cases[] = {
      {R"({"error":"Nope"})", true},
      {R"({"error":"Nope","code":null,"expected_hash":null,"current_hash":null,"detail":{}})", true},
      {R"({"message":"Nope"})", false},
      {R"({"error":null})", false},
      {R"({"error":"x","code":5})", false},
      {R"({"error":"x","error":"y"})", false},
      {"<html>bad gateway</html>", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(reads<ApiError>(c.body), c.ok) << c.body;
}

// ---- Folder-move stored text ----

TEST(FolderMoveText, WritesCompactDeclaredOrder) {
  FolderMoveResponse empty{{}, 7};
  EXPECT_EQ(empty.to_stored_text(), R"({"moves":[],"seq":7})");

  FolderMoveResponse moves{{{"a/x.md", "b/x.md", std::nullopt}, {"a/y.png", "b/y.png", "h1"}}, -3};
  EXPECT_EQ(moves.to_stored_text(), R"({"moves":[{"from":"a/x.md","to":"b/x.md","content_hash":null},)"
                                    R"({"from":"a/y.png","to":"b/y.png","content_hash":"h1"}],"seq":-3})");
}

TEST(FolderMoveText, EscapesOnlyWhatJsonRequires) {
  FolderMoveResponse tricky{{{"q\"b\\s\b\f\n\r\t\x01\x1f\x7f", "caf\xC3\xA9/\xE2\x82\xAC.md", std::nullopt}},
                            1};
  EXPECT_EQ(tricky.to_stored_text(),
            "{\"moves\":[{\"from\":\"q\\\"b\\\\s\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\","
            "\"to\":\"caf\xC3\xA9/\xE2\x82\xAC.md\",\"content_hash\":null}],\"seq\":1}");
}

TEST(FolderMoveText, RoundTripsAndRefusesDamage) {
  FolderMoveResponse original{{{"a/x.md", "b/x.md", std::nullopt}, {"a/\"y\".png", "b/\xC3\xA9.png", "h"}},
                              42};
  auto back = FolderMoveResponse::from_stored_text(original.to_stored_text());
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, original);

  auto truncated = FolderMoveResponse::from_stored_text(R"({"moves":[{"from":"a","to":"b"}],"se)");
  ASSERT_FALSE(truncated.ok());
  EXPECT_FALSE(truncated.error().empty());
  auto missing = FolderMoveResponse::from_stored_text(R"({"moves":[{"from":"a"}],"seq":1})");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("to"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace noteloom::sync
