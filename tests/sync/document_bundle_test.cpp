/*
 * Pins the JSON text of a DocumentBundle in both directions. sample() builds a record and kCompact
 * is its compact text, so the encoding tests go from the first to the second and the reading tests
 * go back. compact() and indented() write the record's own keys in a fixed order, while embedded()
 * gives a Json value in which they are sorted. Json values held inside a record, such as revision
 * or metadata, are sorted by key in all three forms. Reading is strict about types and duplicate
 * keys but ignores unknown ones.
 */
#include "sync/document_bundles/document_bundle.h"

#include <gtest/gtest.h>

namespace noteloom::sync::document_bundles {
namespace {

// Used by the encoding and reading tests alike; a field changed here has to be changed in kCompact
// and in the other expected texts as well.
DocumentBundle sample() {
  DocumentBundle b;
  b.actor_id = "u1";
  b.owner_id = "u1";
  b.document_id = "doc-1";
  b.path = "notes/a.md";
  b.revision = Json::parse(R"({"metadata":{"z":1,"a":[true,null]},"id":"r1","content":"# A"})");
  b.version = 3;
  b.disk_hash = "dh";
  // The content mixes what JSON must escape (newline, quote, backslash, 0x01) with what may stay
  // raw: é as two UTF-8 bytes, and 0x7f.
  b.pending = PendingBundle{3, "x\n\"q\"\\ \xc3\xa9\x01\x7f", Json::parse(R"({"rich":{"b":2,"a":1}})"), "k"};
  b.acknowledged_revision_ids = {"r0", "r1"};
  b.lifecycle = LifecycleOperation{"copy", Json::parse(R"({"path":"b.md"})"), 2, "h", "doc-1-k", nullptr};
  b.status = "pending";
  return b;
}

const std::string kCompact =
    R"({"actorId":"u1","ownerId":"u1","documentId":"doc-1","path":"notes/a.md",)"
    R"("revision":{"content":"# A","id":"r1","metadata":{"a":[true,null],"z":1}},"version":3,"diskHash":"dh",)"
    R"("pending":{"version":3,"content":"x\n\"q\"\\ )"
    "\xc3\xa9"
    R"(\u0001)"
    "\x7f"
    R"(","metadata":{"rich":{"a":1,"b":2}},"idempotencyKey":"k"},"inflight":null,)"
    R"("acknowledgedRevisionIds":["r0","r1"],)"
    R"("lifecycle":{"kind":"copy","request":{"path":"b.md"},"version":2,"diskHash":"h","archiveKey":"doc-1-k","receipt":null},)"
    R"("completedLifecycle":null,"status":"pending","error":null,"remote":null})";

TEST(DocumentBundleEncoding, CompactGoldenBytes) {
  auto text = sample().compact();
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, kCompact);
}

TEST(DocumentBundleEncoding, IndentedGoldenBytes) {
  DocumentBundle b;
  b.actor_id = "u1";
  b.owner_id = "u2";
  b.document_id = "d";
  b.path = "a.md";
  b.revision = Json::parse(R"({"id":"r","metadata":{},"content":"é","list":[]})");
  b.version = -1;
  b.disk_hash = "h";
  b.inflight = InflightBundle{4, Json::parse(R"({"b":[1,2.5],"a":null})")};
  // Empty objects and arrays stay on one line as {} and [], even in the indented form.
  b.completed_lifecycle = LifecycleCompletion{"trash", Json::object(), Json::parse(R"({"ok":true})")};
  b.status = "clean";
  // A real tab here; in the raw expected text it is a backslash and a t.
  b.error = "Tab\there";
  b.remote = Json::parse(R"({"id":"r2"})");
  const std::string expected = R"({
  "actorId": "u1",
  "ownerId": "u2",
  "documentId": "d",
  "path": "a.md",
  "revision": {
    "content": "é",
    "id": "r",
    "list": [],
    "metadata": {}
  },
  "version": -1,
  "diskHash": "h",
  "pending": null,
  "inflight": {
    "version": 4,
    "request": {
      "a": null,
      "b": [
        1,
        2.5
      ]
    }
  },
  "acknowledgedRevisionIds": [],
  "lifecycle": null,
  "completedLifecycle": {
    "kind": "trash",
    "request": {},
    "receipt": {
      "ok": true
    }
  },
  "status": "clean",
  "error": "Tab\there",
  "remote": {
    "id": "r2"
  }
})";
  auto text = b.indented();
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, expected);
}

TEST(DocumentBundleEncoding, EmbeddedSortsEveryKey) {
  // compact() starts with actorId, whereas here acknowledgedRevisionIds comes first, because the
  // value is an ordinary Json object that sorts its keys.
  const Json value = sample().embedded();
  std::vector<std::string> keys;
  for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"acknowledgedRevisionIds", "actorId", "completedLifecycle", "diskHash",
                                      "documentId", "error", "inflight", "lifecycle", "ownerId", "path",
                                      "pending", "remote", "revision", "status", "version"}));
  EXPECT_EQ(value["pending"].dump(),
            R"({"content":"x\n\"q\"\\ )"
            "\xc3\xa9"
            R"(\u0001)"
            "\x7f"
            R"(","idempotencyKey":"k","metadata":{"rich":{"a":1,"b":2}},"version":3})");
  EXPECT_TRUE(value["remote"].is_null());
  // Placed into another document and read back, it is the same record.
  Json file = {{"bundle", value}, {"reason", "copy"}};
  auto back = DocumentBundle::from_json(file["bundle"]);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, sample());
}

TEST(DocumentBundleEncoding, EmbeddedGoldenBytes) {
  Json file = {{"bundle", sample().embedded()}};
  EXPECT_EQ(
      file.dump(),
      R"({"bundle":{"acknowledgedRevisionIds":["r0","r1"],"actorId":"u1","completedLifecycle":null,)"
      R"("diskHash":"dh","documentId":"doc-1","error":null,"inflight":null,)"
      R"("lifecycle":{"archiveKey":"doc-1-k","diskHash":"h","kind":"copy","receipt":null,)"
      R"("request":{"path":"b.md"},"version":2},"ownerId":"u1","path":"notes/a.md",)"
      R"("pending":{"content":"x\n\"q\"\\ )"
      "\xc3\xa9"
      R"(\u0001)"
      "\x7f"
      R"(","idempotencyKey":"k","metadata":{"rich":{"a":1,"b":2}},"version":3},"remote":null,)"
      R"("revision":{"content":"# A","id":"r1","metadata":{"a":[true,null],"z":1}},"status":"pending","version":3}})");
}

TEST(DocumentBundleEncoding, HeldObjectsAreSortedByKeyBytes) {
  DocumentBundle b = sample();
  b.remote = Json::parse(R"({"\u00e9":1,"z":2,"B":3,"a":{"y":1,"Y":2},"":0})");
  auto text = b.compact();
  ASSERT_TRUE(text.ok());
  EXPECT_NE(text->find(R"("remote":{"":0,"B":3,"a":{"Y":2,"y":1},"z":2,")"
                       "\xc3\xa9"
                       R"(":1})"),
            std::string::npos)
      << *text;
}

TEST(DocumentBundleEncoding, InvalidUtf8FailsWithTheDecodeKind) {
  DocumentBundle b = sample();
  // 0xff is never valid in UTF-8. The encoder returns an error instead of throwing or replacing
  // the byte.
  b.pending->content = "bad \xff byte";
  auto text = b.compact();
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().kind(), SyncErrorKind::kDecode);
}

TEST(DocumentBundleReading, RoundTripKeepsKeysAndSortsHeldValues) {
  auto read = DocumentBundle::read(kCompact);
  ASSERT_TRUE(read.ok()) << read.error().display_text();
  EXPECT_EQ(*read, sample());
  // Reading and writing again gives the same bytes, so a stored record does not change by being
  // rewritten.
  EXPECT_EQ(*read->compact(), kCompact);
}

TEST(DocumentBundleReading, OptionalPartsMayBeAbsentAndUnknownKeysAreDropped) {
  // Only the keys that must be present, plus one unknown key and blanks around the object.
  // revision is required but may be null.
  const std::string minimal =
      "  \n{\"extra\":{\"x\":1},\"actorId\":\"u\",\"ownerId\":\"u\",\"documentId\":\"d\",\"path\":\"p.md\","
      "\"revision\":null,\"version\":0,\"diskHash\":\"h\",\"status\":\"clean\"}\t\n";
  auto read = DocumentBundle::read(minimal);
  ASSERT_TRUE(read.ok()) << read.error().display_text();
  EXPECT_FALSE(read->pending || read->inflight || read->lifecycle || read->completed_lifecycle ||
               read->error);
  EXPECT_TRUE(read->acknowledged_revision_ids.empty());
  EXPECT_TRUE(read->remote.is_null());
  EXPECT_EQ(*read->compact(),
            R"({"actorId":"u","ownerId":"u","documentId":"d","path":"p.md","revision":null,"version":0,)"
            R"("diskHash":"h","pending":null,"inflight":null,"acknowledgedRevisionIds":[],"lifecycle":null,)"
            R"("completedLifecycle":null,"status":"clean","error":null,"remote":null})");
}

TEST(DocumentBundleReading, NestedUnknownKeysAreSkippedButHeldValuesKeptWhole) {
  Json value = sample().embedded();
  // Keys unknown to a record are dropped at this level, so pending compares equal to the sample;
  // revision is free JSON and keeps them.
  value["pending"]["later"] = 1;
  value["lifecycle"]["other"] = "x";
  value["revision"]["unknown"] = {{"kept", true}};
  auto read = DocumentBundle::from_json(value);
  ASSERT_TRUE(read.ok()) << read.error().display_text();
  EXPECT_EQ(read->pending, sample().pending);
  EXPECT_EQ(read->revision["unknown"], (Json{{"kept", true}}));
}

TEST(DocumentBundleReading, LifecycleReceiptNullOrAbsentMeansNoAnswerYet) {
  Json value = sample().embedded();
  // The sample already holds a null receipt; taking the key out has to read the same.
  value["lifecycle"].erase("receipt");
  auto absent = DocumentBundle::from_json(value);
  ASSERT_TRUE(absent.ok());
  EXPECT_TRUE(absent->lifecycle->receipt.is_null());
  value["lifecycle"]["receipt"] = {{"revision", "r9"}};
  auto answered = DocumentBundle::from_json(value);
  ASSERT_TRUE(answered.ok());
  EXPECT_EQ(answered->lifecycle->receipt, (Json{{"revision", "r9"}}));
}

TEST(DocumentBundleReading, IntegersAndFloatsStayApartOverTheFullRange) {
  Json value = sample().embedded();
  value["version"] = INT64_MIN;
  // 18446744073709551615 is 2^64-1, too large for a signed integer, and the other end is -2^63.
  // 1.0 and 1 have to come back as written, since a change of number type would change the text.
  auto metadata = Json::parse(R"({"big":18446744073709551615,"f":1.0,"i":1,"neg":-9223372036854775808})");
  value["pending"]["metadata"] = metadata;
  auto read = DocumentBundle::from_json(value);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->version, INT64_MIN);
  EXPECT_EQ(read->pending->metadata.dump(),
            R"({"big":18446744073709551615,"f":1.0,"i":1,"neg":-9223372036854775808})");
}

TEST(DocumentBundleReading, StrictRefusals) {
  // head and tail hold the required keys except revision and version, which a case puts between
  // them. Cases about a missing or null status or a missing diskHash close the object themselves.
  const std::string head = R"({"actorId":"u","ownerId":"u","documentId":"d","path":"p.md",)";
  const std::string tail = R"("diskHash":"h","status":"clean"})";
  struct Case {
    const char* name;
    std::string text;
  };
  // Points that are easy to miss: acknowledgedRevisionIds may be absent but not null, 1.0 is no
  // integer although its value is whole, and 9223372036854775808 is one more than the largest
  // signed 64-bit number. Duplicate keys are refused inside revision too, although its content is
  // otherwise free.
  const Case cases[] = {
      {"duplicate top-level key", head + R"("revision":null,"version":1,"version":2,)" + tail},
      {"duplicate key inside a held value", head + R"("revision":{"id":"a","id":"b"},"version":1,)" + tail},
      {"duplicate key inside a nested record",
       head +
           R"("revision":null,"version":1,"pending":{"version":1,"version":1,"content":"","metadata":null,"idempotencyKey":"k"},)" +
           tail},
      {"missing status", head + R"("revision":null,"version":1,"diskHash":"h"})"},
      {"missing diskHash", head + R"("revision":null,"version":1,"status":"clean"})"},
      {"missing version", head + R"("revision":null,)" + tail},
      {"missing revision", head + R"("version":1,)" + tail},
      {"null acknowledgedRevisionIds",
       head + R"("revision":null,"version":1,"acknowledgedRevisionIds":null,)" + tail},
      {"number in acknowledgedRevisionIds",
       head + R"("revision":null,"version":1,"acknowledgedRevisionIds":[1],)" + tail},
      {"text version", head + R"("revision":null,"version":"1",)" + tail},
      {"fractional version", head + R"("revision":null,"version":1.5,)" + tail},
      {"float version", head + R"("revision":null,"version":1.0,)" + tail},
      {"version beyond 64 bits", head + R"("revision":null,"version":9223372036854775808,)" + tail},
      {"null status", head + R"("revision":null,"version":1,"diskHash":"h","status":null})"},
      {"number error", head + R"("revision":null,"version":1,"error":5,)" + tail},
      {"pending not an object", head + R"("revision":null,"version":1,"pending":[],)" + tail},
      {"pending without idempotencyKey",
       head + R"("revision":null,"version":1,"pending":{"version":1,"content":"","metadata":null},)" + tail},
      {"inflight without request", head + R"("revision":null,"version":1,"inflight":{"version":1},)" + tail},
      {"lifecycle without archiveKey",
       head +
           R"("revision":null,"version":1,"lifecycle":{"kind":"trash","request":{},"version":1,"diskHash":"h"},)" +
           tail},
      {"completion without receipt",
       head + R"("revision":null,"version":1,"completedLifecycle":{"kind":"trash","request":{}},)" + tail},
      {"trailing text", head + R"("revision":null,"version":1,)" + tail + " x"},
      {"two objects", head + R"("revision":null,"version":1,)" + tail + "{}"},
      {"not an object", "[1]"},
      {"empty text", ""},
  };
  for (const auto& c : cases) {
    auto read = DocumentBundle::read(c.text);
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_EQ(read.error().kind(), SyncErrorKind::kDecode) << c.name;
    // rfind with position 0 is a starts-with test: it compares at the front only.
    EXPECT_EQ(read.error().display_text().rfind("json error: ", 0), 0u) << c.name;
  }
}

TEST(DocumentBundleReading, ErrorNamesTheProblem) {
  // Other required keys are missing as well, but the message has to name the repeated one.
  auto read = DocumentBundle::read(R"({"actorId":"u","actorId":"v"})");
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.error().text().find("actorId"), std::string::npos) << read.error().text();
  auto missing = DocumentBundle::read(
      R"({"actorId":"u","ownerId":"u","documentId":"d","path":"p.md","revision":null,"version":1,"diskHash":"h"})");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().text().find("status"), std::string::npos) << missing.error().text();
}

}  // namespace
}  // namespace noteloom::sync::document_bundles
