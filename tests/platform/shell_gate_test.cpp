/*
 * Tests the gate that decides whether a window's page may run a shell operation. A caller is
 * described by window label, web-view label and origin; the gate looks the operation up in a table
 * of granted entries and a table of denied ones, and returns the entries that match or one fixed
 * refusal text. The tests first pin the standard table, then run the gate with that table and with
 * small hand-made ones, and finally check the two text helpers, for wildcard matching and for
 * splitting identifiers.
 */
#include "platform/shell_gate.h"

#include <gtest/gtest.h>

namespace noteloom::platform {
namespace {

// The defaults describe the app's own page in the main web view. A test that means a different
// window usually has to change the web view as well, since an entry can match by either label.
ShellCaller from(std::string window, CallOrigin origin = CallOrigin::app(), std::string webview = "main") {
  return {std::move(window), std::move(webview), std::move(origin)};
}

TEST(GrantTable, HoldsTheGrantedOperationsWithTheirEntryCounts) {
  const auto& table = granted_operations();
  EXPECT_EQ(table.size(), 142u);  // the permission set's 141 and the title-bar drag of this desktop
  struct Count {
    const char* id;
    std::size_t entries;
  };
  // The size of an entry list tells how often an operation was granted. Several entries do not
  // widen the admission by themselves, but all that match are handed to the caller.
  for (const auto& c : std::initializer_list<Count>{{"shell:dialog|message", 3},
                                                    {"shell:dialog|open", 2},
                                                    {"shell:dialog|save", 2},
                                                    {"shell:window|is_focused", 2},
                                                    {"shell:window|close", 1},
                                                    {"shell:window|destroy", 1},
                                                    {"shell:fs|read_text_file", 2},
                                                    {"shell:fs|write_file", 1},
                                                    {"shell:store|entries", 1},
                                                    {"shell:process|restart", 1},
                                                    {"shell:app|version", 1}}) {
    SCOPED_TRACE(c.id);
    auto it = table.find(c.id);
    ASSERT_NE(it, table.end());
    EXPECT_EQ(it->second.size(), c.entries);
  }
  // Counting by group catches a change that leaves the total alone, such as one operation lost
  // from "fs" and one gained in "menu". The expected counts below add up to the 142 checked above.
  std::map<std::string, int> per_group;
  for (const auto& [id, entries] : table) {
    auto name = split_operation_id(id);
    ASSERT_TRUE(name) << id;
    ++per_group[std::string(name->group)];
    // In the standard table an entry applies to local pages in the window "main" and has neither a
    // web-view label nor a scope. A grant of another shape fails here and has to be added on
    // purpose.
    for (const auto& e : entries) {
      EXPECT_TRUE(e.local);
      EXPECT_EQ(e.windows, std::vector<std::string>{"main"});
      EXPECT_TRUE(e.webviews.empty());
      EXPECT_FALSE(e.scope.has_value());
    }
  }
  const std::map<std::string, int> expected{{"app", 8},    {"event", 4},   {"image", 5},     {"menu", 22},
                                            {"path", 8},   {"process", 1}, {"resources", 1}, {"store", 14},
                                            {"tray", 12},  {"updater", 4}, {"webview", 4},   {"window", 32},
                                            {"dialog", 3}, {"fs", 24}};
  EXPECT_EQ(per_group, expected);
}

TEST(ShellGate, AdmitsAndRefusesByOriginWindowAndOperation) {
  const ShellGate gate = ShellGate::standard();
  struct Case {
    const char* what;
    const char* id;
    ShellCaller caller;
    const char* refusal;  // null: admitted
  };
  const Case cases[] = {
      {"granted, from main", "shell:dialog|open", from("main"), nullptr},
      {"three entries admit like one", "shell:dialog|message", from("main"), nullptr},
      {"close request", "shell:window|close", from("main"), nullptr},
      {"destroy after it", "shell:window|destroy", from("main"), nullptr},
      {"store, though no screen uses it", "shell:store|set", from("main"), nullptr},
      {"granted, from another window", "shell:dialog|open",
       from("print-preview", CallOrigin::app(), "print-preview"),
       "Command shell:dialog|open not allowed by ACL"},
      {"label is matched whole", "shell:dialog|open", from("main2", CallOrigin::app(), "main2"),
       "Command shell:dialog|open not allowed by ACL"},
      {"granted, from another origin", "shell:app|version",
       from("main", CallOrigin::of_page("https://example.com/")),
       "Command shell:app|version not allowed by ACL"},
      {"look-alike origin", "shell:app|version",
       from("main", CallOrigin::of_page("noteloom://localhost.evil/x")),
       "Command shell:app|version not allowed by ACL"},
      {"operation of a granted group, not granted", "shell:window|minimize", from("main"),
       "Command shell:window|minimize not allowed by ACL"},
      {"web-view operation not granted", "shell:webview|hide", from("main"),
       "Command shell:webview|hide not allowed by ACL"},
      {"unknown group", "shell:nosuch|thing", from("main"), "Command shell:nosuch|thing not allowed by ACL"},
      {"malformed identifier", "shell:dialog", from("main"), "Command shell:dialog not allowed by ACL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto admitted = gate.admit(c.id, c.caller);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(admitted) << admitted.error();
      // Admission comes with at least one entry, so a caller may read the first without checking
      // for an empty list.
      EXPECT_FALSE(admitted->empty());
    } else {
      ASSERT_FALSE(admitted);
      EXPECT_EQ(admitted.error(), c.refusal);
    }
  }
}

TEST(ShellGate, KeepsOnlyTheMatchingEntries) {
  GrantTable allowed;
  // The scopes 1 to 4 serve as tags that tell which entry was returned. The entries differ in one
  // respect each: matching window, other window, remote address, and web-view pattern without a
  // window.
  allowed["shell:app|version"] = {
      {.local = true, .url_pattern = {}, .windows = {"main"}, .webviews = {}, .scope = 1},
      {.local = true, .url_pattern = {}, .windows = {"other"}, .webviews = {}, .scope = 2},
      {.local = false,
       .url_pattern = "https://docs.example.com/*",
       .windows = {"main"},
       .webviews = {},
       .scope = 3},
      {.local = true, .url_pattern = {}, .windows = {}, .webviews = {"side-*"}, .scope = 4},
  };
  const ShellGate gate(allowed, {});
  // The window matches the first entry. The web view is "x" so that "side-*" does not match as
  // well; entry 2 names another window and entry 3 is not for local pages.
  auto local_main = gate.admit("shell:app|version", from("main", CallOrigin::app(), "x"));
  ASSERT_TRUE(local_main);
  ASSERT_EQ(local_main->size(), 1u);
  EXPECT_EQ(local_main->front().scope, 1u);

  // The window is "main" again, but for a remote page the local entries do not count, which leaves
  // entry 3 with its address pattern.
  auto remote =
      gate.admit("shell:app|version", from("main", CallOrigin::of_page("https://docs.example.com/a")));
  ASSERT_TRUE(remote);
  ASSERT_EQ(remote->size(), 1u);
  EXPECT_EQ(remote->front().scope, 3u);

  // No entry names the window "none", so the web-view label alone must be enough for entry 4.
  auto by_webview = gate.admit("shell:app|version", from("none", CallOrigin::app(), "side-panel"));
  ASSERT_TRUE(by_webview);
  EXPECT_EQ(by_webview->front().scope, 4u);

  EXPECT_FALSE(gate.admit("shell:app|version", from("main", CallOrigin::of_page("https://example.com/a"))));
}

TEST(ShellGate, ADeniedEntryWinsWhateverTheLabel) {
  GrantTable denied;
  // The entry names the window "elsewhere", yet the call from "main" is refused although the
  // granted table allows it: for a denial the origin counts and the labels do not.
  denied["shell:app|version"] = {
      {.local = true, .url_pattern = {}, .windows = {"elsewhere"}, .webviews = {}, .scope = {}}};
  const ShellGate gate(granted_operations(), denied);
  auto refused = gate.admit("shell:app|version", from("main"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Command shell:app|version not allowed by ACL");
  // A denial for local pages leaves remote origins to the allowed table (which has none).
  EXPECT_TRUE(gate.admit("shell:app|name", from("main")));
}

TEST(ShellGate, OwnCommandsPassOnlyFromTheAppOrigin) {
  const ShellGate gate = ShellGate::standard();
  EXPECT_TRUE(gate.admit_own_command("read_page", from("main")));
  // No lookup: an unknown own command is the dispatcher's "not found", not a refusal here.
  EXPECT_TRUE(gate.admit_own_command("no_such_command", from("main")));
  // The same command and window as above; the origin is the one difference, so it alone must cause
  // the refusal.
  auto remote =
      gate.admit_own_command("read_page", from("main", CallOrigin::of_page("https://example.com/")));
  ASSERT_FALSE(remote);
  EXPECT_EQ(remote.error(), "Command read_page not allowed by ACL");
}

// The pattern has to cover the text from end to end: "main" fails on both "main2" and "mai". A
// star may stand for nothing, as with the empty text, and a question mark for one character.
TEST(GlobMatch, MatchesWholeText) {
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_FALSE(glob_match("main", "mai"));
  EXPECT_TRUE(glob_match("m*", "main"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_TRUE(glob_match("m?in", "main"));
  // A star also runs across dots and slashes: here the first covers "a.b" and the second "x/y". A
  // pattern for subdomains therefore accepts them at any depth.
  EXPECT_TRUE(glob_match("https://*.example.com/*", "https://a.b.example.com/x/y"));
  EXPECT_FALSE(glob_match("https://*.example.com/*", "https://example.org/"));
  // The stars take "xx" and "yy", and the final "c" must then end the text; without it, in the
  // next line, the match fails.
  EXPECT_TRUE(glob_match("a*b*c", "axxbyyc"));
  EXPECT_FALSE(glob_match("a*b*c", "axxbyy"));
}

TEST(SplitOperationId, GroupAndOperation) {
  auto name = split_operation_id("shell:dialog|open");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->group, "dialog");
  EXPECT_EQ(name->operation, "open");
  // Without the "shell:" prefix there is nothing to split, and an identifier with no bar, or with
  // an empty part on either side of it, is refused as well. The gate test above relies on this for
  // "shell:dialog".
  EXPECT_FALSE(split_operation_id("read_page"));
  EXPECT_FALSE(split_operation_id("shell:dialog"));
  EXPECT_FALSE(split_operation_id("shell:|open"));
  EXPECT_FALSE(split_operation_id("shell:dialog|"));
}

}  // namespace
}  // namespace noteloom::platform
