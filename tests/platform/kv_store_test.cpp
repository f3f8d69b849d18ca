/*
 * Checks named stores of JSON values, each kept as one file in a folder. A store has to be loaded
 * by name before its keys can be used, and a change is written to the file by the call that makes
 * it, so the tests verify results through a second object or by reading the file. Results come
 * wrapped: one dereference takes the success value, and get() needs a second one for the optional
 * entry inside.
 */
#include "platform/kv_store.h"

#include <gtest/gtest.h>

#include "support/file_text.h"
#include "support/temp_dir.h"

namespace noteloom::platform {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(KeyValueStores, ChangesSurviveANewProcess) {
  TempDir dir;
  {
    // The block destroys this object before the next one loads, as the end of a process would.
    // There is no save() call, so what the second object finds was written by set() and remove()
    // themselves.
    KeyValueStores stores(dir.path());
    ASSERT_TRUE(stores.load("app.json"));
    ASSERT_TRUE(stores.set("app.json", "window", Json{{"width", 1280}}));
    ASSERT_TRUE(stores.set("app.json", "recent", Json::array({"a", "b"})));
    ASSERT_TRUE(stores.set("app.json", "gone", true));
    ASSERT_TRUE(*stores.remove("app.json", "gone"));
  }
  KeyValueStores again(dir.path());
  ASSERT_TRUE(again.load("app.json"));
  EXPECT_EQ(**again.get("app.json", "window"), (Json{{"width", 1280}}));
  EXPECT_EQ(**again.get("app.json", "recent"), Json::array({"a", "b"}));
  EXPECT_FALSE(again.get("app.json", "gone")->has_value());
  // Keys come back sorted, not in the order they were set: "window" was stored first but follows
  // "recent". entries() and values() keep the same order.
  EXPECT_EQ(*again.keys("app.json"), (std::vector<std::string>{"recent", "window"}));
  EXPECT_EQ(*again.entries("app.json"), Json::parse(R"([["recent",["a","b"]],["window",{"width":1280}]])"));
  EXPECT_EQ(*again.values("app.json"), Json::parse(R"([["a","b"],{"width":1280}])"));
  EXPECT_EQ(*again.length("app.json"), 2u);
  EXPECT_EQ(std::filesystem::status(dir / "app.json").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(KeyValueStores, DefaultsStartAMissingFileAndResetReturnsToThem) {
  TempDir dir;
  KeyValueStores stores(dir.path());
  ASSERT_TRUE(stores.load("s", Json{{"theme", "dark"}}));
  EXPECT_EQ(**stores.get("s", "theme"), Json("dark"));
  ASSERT_TRUE(stores.set("s", "theme", "light"));
  ASSERT_TRUE(stores.set("s", "extra", 1));
  // reset() restores "theme" to its default and drops "extra", which has none. clear(), below,
  // goes further and leaves no defaults either, so the length is 0.
  ASSERT_TRUE(stores.reset("s"));
  EXPECT_EQ(**stores.get("s", "theme"), Json("dark"));
  EXPECT_FALSE(*stores.has("s", "extra"));
  ASSERT_TRUE(stores.clear("s"));
  EXPECT_EQ(*stores.length("s"), 0u);
  // Written through: the file holds what the store holds.
  EXPECT_EQ(Json::parse(read_text(dir / "s")), Json::object());
}

TEST(KeyValueStores, ReloadPicksUpTheFile) {
  TempDir dir;
  KeyValueStores stores(dir.path());
  ASSERT_TRUE(stores.load("s"));
  // Changes the file behind the store's back. reload() must take the disk's version over the
  // entries in memory, and the save() after it must write that version back.
  write_text(dir / "s", R"({"from":"disk"})");
  ASSERT_TRUE(stores.reload("s"));
  EXPECT_EQ(**stores.get("s", "from"), Json("disk"));
  ASSERT_TRUE(stores.save("s"));
  EXPECT_EQ(Json::parse(read_text(dir / "s")), (Json{{"from", "disk"}}));
}

TEST(KeyValueStores, RefusesNamesOutsideItsFolderAndUnloadedStores) {
  TempDir dir;
  // The stores' folder lies one level below the temporary directory, so a file created through
  // "../escape" would land where the check after the loop can see it.
  KeyValueStores stores(dir / "stores");
  for (const char* name : {"", ".", "..", "../escape", "a/b", "/etc/passwd"}) {
    SCOPED_TRACE(name);
    auto loaded = stores.load(name);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "The store name \"" + std::string(name) + "\" is not a plain file name.");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "escape"));
  EXPECT_EQ(stores.set("x", "k", 1).error(), "The store x is not loaded.");
}

// Starting empty instead would let the next set() overwrite a file whose content might still be
// recovered, so load() fails and the file stays as it was.
TEST(KeyValueStores, ACorruptFileIsReportedAndLeftAlone) {
  TempDir dir;
  write_text(dir / "s", "{not json");
  KeyValueStores stores(dir.path());
  auto loaded = stores.load("s");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "The store s is not a JSON object; its file is left as it is.");
  EXPECT_EQ(read_text(dir / "s"), "{not json");
}

// A failed write keeps the store's entries as they were on disk.
class FailingWrites : public RealFileOps {
 public:
  Status<> write_all_and_sync(int, std::span<const std::uint8_t>) override {
    return fail("No space left on device (os error 28)");
  }
};

TEST(KeyValueStores, AFailedWriteChangesNothing) {
  TempDir dir;
  // The stores are built with this object, so it is declared first and outlives them.
  FailingWrites files;
  KeyValueStores stores(dir.path(), files);
  ASSERT_TRUE(stores.load("s", Json{{"k", 1}}));
  auto set = stores.set("s", "k", 2);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "The store s cannot be saved: No space left on device (os error 28)");
  // The value stays 1, not 2: memory must not run ahead of a file that could not be written.
  // Loading the defaults above succeeds although writes fail.
  EXPECT_EQ(**stores.get("s", "k"), Json(1));
}

}  // namespace
}  // namespace noteloom::platform
