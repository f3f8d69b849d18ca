/*
 * Checks that a save staged on the stored text of a record gives exactly what the long way gives:
 * setting the fields on a DocumentBundle and encoding it whole. records() supplies a plain and a
 * crowded record; the tests turn them into stored rows, read those with RecordText::read, stage a
 * save and compare text, fields or error wording with DocumentBundle's. One record is staged
 * several times over, so staged() must leave it as it was. After staging, set_disk_hash changes
 * the text once more, and remember() keeps a record for a later read of the same text.
 */
#include "sync/document_bundles/record_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/document_bundles/document_bundle.h"
#include "sync/document_bundles/staged_metadata.h"

namespace noteloom::sync::document_bundles {
namespace {

// Records of every shape a stage meets: nested records present and absent, texts that need
// escapes, numbers of every kind in the held values.
std::vector<DocumentBundle> records() {
  // The record with nothing pending, in flight or in its lifecycle, so a stage has to add a save
  // set where none was.
  DocumentBundle plain;
  plain.actor_id = plain.owner_id = "u1";
  plain.document_id = "doc-1";
  plain.path = "notes/a.md";
  plain.revision = Json::parse(R"({"id":"r1","content":"# A\n","metadata":{}})");
  plain.disk_hash = std::string(64, 'a');
  plain.status = "clean";

  // Starts as a copy of the plain record, so the ids and disk hash are the same and the
  // differences are the lines below.
  DocumentBundle full = plain;
  full.path = "notes/\xc3\xa9 \"quoted\".md";
  // The numbers cover a negative, a fraction, a large exponent and the largest unsigned 64-bit
  // integer, which a signed or floating type would change. The keys are out of order as well, so
  // the text cannot simply be echoed.
  full.revision = Json::parse(R"({"z":[1,-2,2.5,1e300,18446744073709551615],"content":"x\ty","id":"r1"})");
  full.version = 7;
  // A save is already staged here; the next stage has to replace it, not add to it. The \x01 in
  // the content has to be escaped in JSON.
  full.pending = PendingBundle{7, "old \x01 text", Json::parse(R"({"rich":{"b":null,"a":[{}]}})"), "k"};
  full.inflight = InflightBundle{6, Json::parse(R"({"content":"sent","metadata":{"n":0.1}})")};
  full.acknowledged_revision_ids = {"r0", "r1"};
  full.lifecycle = LifecycleOperation{"move", Json::parse(R"({"to":"b.md"})"), 5, "h", "doc-1-k", nullptr};
  full.completed_lifecycle = LifecycleCompletion{"trash", Json::object(), Json::parse(R"({"ok":true})")};
  full.status = "conflict";
  full.error = "line\nbreak";
  full.remote = Json::parse(R"({"id":"r2","deep":[[[{"a":"b"}]]]})");
  // The order matters to the tests below, which take [0] for the plain record and [1] for the full
  // one.
  return {plain, full};
}

// What the stage's text must equal: the record with the staged save set, encoded in full.
std::string expected_text(DocumentBundle record, const std::string& disk_hash, const std::string& status,
                          const std::optional<std::string>& error, const std::string& content,
                          const Json& metadata, const std::string& key) {
  // A staged save raises the version by one, and the pending set carries that same new number. The
  // full record goes from 7 to 8 in both places.
  record.version += 1;
  record.disk_hash = disk_hash;
  record.status = status;
  record.error = error;
  record.pending = PendingBundle{record.version, content, metadata, key};
  // The result is dereferenced unchecked, so the content passed in has to be valid UTF-8. The test
  // for bad bytes calls compact() itself for that reason.
  return *record.compact();
}

TEST(RecordText, StagesTheSameTextFromEveryFormOfTheStoredRow) {
  const Json metadata =
      Json::parse(R"({"title":"T","rich":{"sourceMarkdown":"new\n","z":[1,{"b":2,"a":1}]}})");
  // staged() takes metadata already encoded, while expected_text takes the Json value. Both sides
  // match only if this text is the form the full encoder writes.
  const std::string metadata_text = *compact_metadata(metadata);
  for (const DocumentBundle& record : records()) {
    const std::string compact = *record.compact();
    std::string with_unknown_key = compact;
    // Position 1 is just after the opening brace. The expected text has no "extra", so a stage
    // must drop a key the record does not know, not carry it along.
    with_unknown_key.insert(1, R"("extra":{"b":1,"a":2},)");
    std::string unsorted_revision = compact;
    const std::string revision_text = *compact_metadata(record.revision);
    // Only the revision is written with indents, in a row that is otherwise compact. The find
    // relies on compact() holding the revision exactly as compact_metadata writes it; if it did
    // not, replace would throw for a position out of range.
    unsorted_revision.replace(unsorted_revision.find(revision_text), revision_text.size(),
                              Json(record.revision).dump(2));
    const std::string rows[] = {compact, *record.indented(), with_unknown_key, unsorted_revision,
                                "  " + compact + "\n"};
    // Whatever the row looked like, the staged text below has to be the same compact one.
    for (const std::string& row : rows) {
      auto stored = RecordText::read(row);
      ASSERT_TRUE(stored.ok()) << row << "\n" << stored.error().display_text();
      EXPECT_EQ(stored->actor_id(), record.actor_id);
      EXPECT_EQ(stored->document_id(), record.document_id);
      EXPECT_EQ(stored->path(), record.path);
      EXPECT_EQ(stored->disk_hash(), record.disk_hash);
      EXPECT_EQ(stored->status(), record.status);
      EXPECT_EQ(stored->version(), record.version);
      EXPECT_EQ(stored->has_lifecycle(), record.lifecycle.has_value());

      // The two rounds cover an absent error and one whose quotes need escapes.
      for (const bool conflict : {false, true}) {
        const std::string status = conflict ? "conflict" : "pending";
        const std::optional<std::string> error =
            conflict ? std::optional<std::string>("kept \"both\"") : std::nullopt;
        auto staged =
            stored->staged(record.version + 1, record.disk_hash, status, error, "new\n", metadata_text, "k2");
        ASSERT_TRUE(staged.ok()) << staged.error().display_text();
        EXPECT_EQ(staged->text(),
                  expected_text(record, record.disk_hash, status, error, "new\n", metadata, "k2"))
            << row;
        const std::string hash(64, 'f');
        // The hash can be set after staging, without staging again. Old and new are both 64
        // characters here; other lengths are tried in the next test.
        staged->set_disk_hash(hash);
        EXPECT_EQ(staged->text(), expected_text(record, hash, status, error, "new\n", metadata, "k2")) << row;
      }
    }
  }
}

// A staged record is known from how its text was put together, so that the next stage need not
// read the text again: it must be the record that reading its text gives.
TEST(RecordText, AStagedRecordIsTheRecordItsTextReadsAs) {
  const std::string metadata_text = *compact_metadata(Json::parse(R"({"rich":{"sourceMarkdown":"x"}})"));
  // Compares what the accessors show, then stages a further save on both records, which would
  // bring out a difference in parts the accessors do not show.
  const auto same = [&](const RecordText& a, const RecordText& b, const std::string& context) {
    EXPECT_EQ(a.actor_id(), b.actor_id()) << context;
    EXPECT_EQ(a.document_id(), b.document_id()) << context;
    EXPECT_EQ(a.path(), b.path()) << context;
    EXPECT_EQ(a.disk_hash(), b.disk_hash()) << context;
    EXPECT_EQ(a.status(), b.status()) << context;
    EXPECT_EQ(a.version(), b.version()) << context;
    EXPECT_EQ(a.has_lifecycle(), b.has_lifecycle()) << context;
    EXPECT_EQ(a.wanted_page_text(), b.wanted_page_text()) << context;
    // Staging again uses every kept part of the text.
    auto again_a = a.staged(a.version() + 1, "h", "pending", "e", "next \u00e9\n", metadata_text, "k3");
    auto again_b = b.staged(b.version() + 1, "h", "pending", "e", "next \u00e9\n", metadata_text, "k3");
    // This ASSERT leaves the lambda, not the test, and keeps the lines below from dereferencing a
    // failed result.
    ASSERT_TRUE(again_a.ok() && again_b.ok()) << context;
    EXPECT_EQ(again_a->text(), again_b->text()) << context;
  };
  for (const DocumentBundle& record : records()) {
    auto stored = RecordText::read(*record.compact());
    ASSERT_TRUE(stored.ok());
    // The empty hash leaves nothing between its quotes, so the first set_disk_hash below has to
    // insert text instead of overwriting it.
    for (const std::string& first_hash : {std::string(), std::string(64, 'a')}) {
      auto staged = stored->staged(record.version + 1, first_hash, "pending", std::nullopt, "new \"text\"\n",
                                   metadata_text, "k2");
      ASSERT_TRUE(staged.ok());
      auto read = RecordText::read(staged->text());
      ASSERT_TRUE(read.ok());
      same(staged->record(), *read, staged->text());
      // A disk hash of another length moves everything after it.
      for (const std::string& hash : {std::string(64, 'f'), std::string("ab"), std::string()}) {
        // The lengths run 64, 2, 0 on one staged value. Going from 64 to 2 moves the rest of the
        // text back by 62 bytes, and the record kept beside the text has to follow.
        staged->set_disk_hash(hash);
        auto reread = RecordText::read(staged->text());
        ASSERT_TRUE(reread.ok());
        same(staged->record(), *reread, staged->text());
      }
      // Remembered, the record is what a read of its very text gives.
      RecordText::remember(staged->record());
      // The text now has the empty disk hash that the loop set last, and that is the text the
      // remembered record has to match.
      auto recalled = RecordText::read(staged->text());
      ASSERT_TRUE(recalled.ok());
      same(*recalled, staged->record(), staged->text());
    }
  }
}

TEST(RecordText, RefusesWhatTheRecordReaderRefuses) {
  const std::string compact = *records()[1].compact();
  std::string duplicate_in_metadata = compact;
  // The 19 characters found are the rich object with its keys sorted, though records() wrote b
  // before a. Renaming b to a gives one object the same key twice, deep inside the pending
  // metadata.
  duplicate_in_metadata.replace(duplicate_in_metadata.find(R"({"a":[{}],"b":null})"), 19,
                                R"({"a":[{}],"a":null})");
  std::string no_status = compact;
  // The 20 characters include the comma, so what remains is valid JSON that lacks a required
  // field.
  no_status.replace(no_status.find(R"("status":"conflict",)"), 20, "");
  const std::string rows[] = {"",
                              "{}",
                              "[]",
                              compact + "x",
                              duplicate_in_metadata,
                              no_status,
                              std::string(600, '[') + std::string(600, ']')};
  for (const std::string& row : rows) {
    auto stored = RecordText::read(row);
    // The expected wording comes from the record reader on the same row, so a change of its
    // messages needs no change here.
    auto expected = DocumentBundle::read(row);
    ASSERT_FALSE(expected.ok()) << row;
    ASSERT_FALSE(stored.ok()) << row;
    EXPECT_EQ(stored.error().display_text(), expected.error().display_text()) << row;
  }
}

// A staged save wins over the revision: the full record has "x\ty" as its revision content, yet
// the pending text is returned.
TEST(RecordText, WantedPageTextIsTheStagedSaveElseTheRevisionContent) {
  const auto all = records();
  auto with_pending = RecordText::read(*all[1].compact());
  ASSERT_TRUE(with_pending.ok());
  EXPECT_EQ(with_pending->wanted_page_text(), "old \x01 text");
  auto with_revision = RecordText::read(*all[0].compact());
  ASSERT_TRUE(with_revision.ok());
  EXPECT_EQ(with_revision->wanted_page_text(), "# A\n");
  DocumentBundle no_content = all[0];
  // Content that is a number does not make the row unreadable; there is just no page text to give.
  no_content.revision = Json::parse(R"({"content":5})");
  auto without = RecordText::read(*no_content.compact());
  ASSERT_TRUE(without.ok());
  EXPECT_EQ(without->wanted_page_text(), std::nullopt);
}

// The byte \xff does not occur in UTF-8. The stored row is good, so reading succeeds and the error
// has to come from staging, as a result with the encoder's own wording.
TEST(RecordText, ContentThatIsNotUtf8FailsAsTheEncoderReportsIt) {
  auto stored = RecordText::read(*records()[0].compact());
  ASSERT_TRUE(stored.ok());
  DocumentBundle record = records()[0];
  record.pending = PendingBundle{1, "bad \xff byte", Json::object(), "k"};
  auto expected = record.compact();
  ASSERT_FALSE(expected.ok());
  auto staged = stored->staged(1, "h", "pending", std::nullopt, "bad \xff byte", "{}", "k");
  ASSERT_FALSE(staged.ok());
  EXPECT_EQ(staged.error().display_text(), expected.error().display_text());
}

}  // namespace
}  // namespace noteloom::sync::document_bundles
