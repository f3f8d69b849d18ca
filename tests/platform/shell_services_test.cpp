/*
 * Exercises the shell command bridge from the caller's side: a command id such as
 * "shell:fs|read_text_file" goes in with JSON arguments and a caller, and one reply comes back as
 * a value or an error text. The fixture builds a bare service with the standard gate and a store
 * directory inside a fresh temporary directory, and turns the callback into a blocking call. Tests
 * then widen what is admitted, by registering a group or admitting paths, and check both the new
 * access and what stays refused. Error texts are compared whole, so a change of wording in the
 * service breaks these tests.
 */
#include "platform/shell_services.h"

#include <gtest/gtest.h>

#include <future>

#include "lib/bounded_json.h"
#include "platform/restart.h"
#include "support/deep_json.h"
#include "support/fake_app.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace noteloom::platform {
namespace {

using testing::deep_json_text;
using testing::deep_json_value;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The default caller of the helpers below; the tests of refusal change its labels or its origin
// and keep the rest.
const ShellCaller kMain{"main", "main", CallOrigin::app()};

class ShellServicesTest : public ::testing::Test {
 protected:
  // The members are built in declaration order, so dir_ exists before services_ takes its path,
  // and it is removed only after services_ is gone.
  ShellServicesTest() : services_(ShellGate::standard(), "0.1.34", dir_ / "stores") {}

  // Blocks until the service replies, on whichever thread that happens. The promise is shared so
  // that the callback stays copyable and can outlive this frame. There is no timeout: a command
  // that drops its callback without replying ends as a broken promise, while one that keeps it
  // forever hangs the test.
  CommandReply call(std::string_view id, Json args = Json::object(), const ShellCaller& caller = kMain) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    services_.call(id, std::move(args), caller, app_,
                   [promise](CommandReply reply) { promise->set_value(std::move(reply)); });
    return future.get();
  }

  // A success is turned into text as well, so a comparison with an expected error fails showing
  // the value that came back.
  std::string error_of(std::string_view id, Json args = Json::object(), const ShellCaller& caller = kMain) {
    auto reply = call(id, std::move(args), caller);
    return reply ? "(succeeded: " + reply->dump() + ")" : reply.error();
  }

  TempDir dir_;
  testing::FakeApp app_;
  ShellServices services_;
};

TEST_F(ShellServicesTest, AnswersTheVersion) {
  auto version = call("shell:app|version");
  ASSERT_TRUE(version);
  EXPECT_EQ(*version, Json("0.1.34"));
}

TEST_F(ShellServicesTest, RefusalsAndUnknownsCarryTheExactTexts) {
  struct Case {
    const char* id;
    ShellCaller caller;
    const char* error;
  };
  // The texts show the order of the checks: admission, then the group, then the operation. An
  // unknown group such as "nosuch" therefore gets the ACL text, not "plugin nosuch not found".
  // Admission goes by operation and not by group, since window|close passes where window|minimize
  // does not.
  const Case cases[] = {
      {"shell:app|version",
       {"hidden", "hidden", CallOrigin::app()},
       "Command shell:app|version not allowed by ACL"},
      {"shell:app|version",
       {"main", "main", CallOrigin::of_page("https://example.com/")},
       "Command shell:app|version not allowed by ACL"},
      {"shell:window|minimize", kMain, "Command shell:window|minimize not allowed by ACL"},
      {"shell:nosuch|op", kMain, "Command shell:nosuch|op not allowed by ACL"},
      // Admitted, but nobody registered the group.
      {"shell:updater|check", kMain, "plugin updater not found"},
      // The front end registers these; a bare service has neither.
      {"shell:dialog|open", kMain, "plugin dialog not found"},
      {"shell:window|close", kMain, "plugin window not found"},
      // Admitted, group known, operation unused by every screen.
      {"shell:app|name", kMain, "Command shell:app|name not found"},
      {"shell:menu|popup", kMain, "Command shell:menu|popup not found"},
      {"shell:fs|mkdir", kMain, "Command shell:fs|mkdir not found"},
      {"shell:event|emit", kMain, "Command shell:event|emit not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(error_of(c.id, Json::object(), c.caller), c.error);
  }
}

TEST_F(ShellServicesTest, AFrontEndGroupIsReachedAfterAdmission) {
  std::vector<std::string> seen;
  // The handler refers to a local of this test although services_ outlives it, so it must not be
  // called once the test body has returned.
  services_.register_group("dialog", [&seen](ShellCall call, ShellReply reply) {
    seen.push_back(call.operation + " " + call.caller.window_label);
    reply(Json("picked"));
  });
  EXPECT_EQ(*call("shell:dialog|open"), Json("picked"));
  EXPECT_EQ(error_of("shell:dialog|open", Json::object(), {"other", "other", CallOrigin::app()}),
            "Command shell:dialog|open not allowed by ACL");
  // A single entry proves that the refused call from "other" never reached the handler.
  EXPECT_EQ(seen, std::vector<std::string>{"open main"});
}

TEST_F(ShellServicesTest, FileAccessReachesOnlyPickedAndDroppedPaths) {
  write_text(dir_ / "picked.md", "picked text");
  write_text(dir_ / "sibling.md", "secret");
  std::filesystem::create_directories(dir_ / "inside");
  write_text(dir_ / "inside" / "deep.md", "deep");
  std::filesystem::create_symlink(dir_ / "sibling.md", dir_ / "inside" / "link-out.md");
  const std::string picked = (dir_ / "picked.md").string();
  const auto read = [&](const std::string& path) {
    return call("shell:fs|read_text_file", {{"path", path}});
  };

  // Before the pick: refused, with the path as the caller gave it.
  auto before = read(picked);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), "forbidden path: " + picked);

  services_.file_scope().admit_file(dir_ / "picked.md");
  auto after = read(picked);
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(*after, Json("picked text"));
  auto bytes = call("shell:fs|read_file", {{"path", picked}});
  ASSERT_TRUE(bytes);
  // "picked text" is 11 bytes long, and the reply holds one element per byte, the first being the
  // code of 'p'.
  EXPECT_EQ(bytes->size(), 11u);
  EXPECT_EQ((*bytes)[0], 'p');

  // These are a neighbour, the same neighbour reached through "..", a file in a folder not yet
  // admitted, a relative path whose file name matches the admitted one, and an unrelated absolute
  // path. Each error must repeat the spelling it was given, not a resolved form.
  for (const std::string& refused : {
           (dir_ / "sibling.md").string(),
           (dir_ / "inside" / ".." / "sibling.md").string(),
           (dir_ / "inside" / "deep.md").string(),
           std::string("picked.md"),
           std::string("/etc/passwd"),
       }) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(read(refused).error(), "forbidden path: " + refused);
  }
  // ".." that comes back to the picked file is the picked file.
  EXPECT_TRUE(read((dir_ / "inside" / ".." / "picked.md").string()));

  // A dropped folder admits everything beneath it, but not a link that leads out of it.
  services_.file_scope().admit_dropped(dir_ / "inside");
  EXPECT_EQ(*read((dir_ / "inside" / "deep.md").string()), Json("deep"));
  const std::string escape = (dir_ / "inside" / "link-out.md").string();
  EXPECT_EQ(read(escape).error(), "forbidden path: " + escape);
}

TEST_F(ShellServicesTest, WritingReachesTheSavedLocationOnly) {
  const auto target = dir_ / "export.txt";
  services_.file_scope().admit_file(target);  // chosen in a save dialog; does not exist yet

  ASSERT_TRUE(call("shell:fs|write_text_file", {{"path", target.string()}, {"data", "hello"}}));
  EXPECT_EQ(read_text(target), "hello");
  // The list becomes a JSON array of byte values, 104 for 'h' and 105 for 'i'. Reading back "hi"
  // rather than "hillo" also shows that the longer "hello" was replaced and not overwritten in
  // place.
  ASSERT_TRUE(call("shell:fs|write_file", {{"path", target.string()}, {"data", {104, 105}}}));
  EXPECT_EQ(read_text(target), "hi");

  const std::string sibling = (dir_ / "other.txt").string();
  EXPECT_EQ(error_of("shell:fs|write_text_file", {{"path", sibling}, {"data", "x"}}),
            "forbidden path: " + sibling);
  EXPECT_FALSE(std::filesystem::exists(sibling));

  // A link put at the saved name afterwards leads elsewhere: refused, and the target untouched.
  write_text(dir_ / "elsewhere.txt", "untouched");
  // The name stays admitted while what lies behind it changes, so this passes only if the path is
  // judged again at the time of each write.
  std::filesystem::remove(target);
  std::filesystem::create_symlink(dir_ / "elsewhere.txt", target);
  EXPECT_EQ(error_of("shell:fs|write_text_file", {{"path", target.string()}, {"data", "x"}}),
            "forbidden path: " + target.string());
  EXPECT_EQ(read_text(dir_ / "elsewhere.txt"), "untouched");
}

TEST_F(ShellServicesTest, PickedFolderAdmitsItsEntriesOrItsTree) {
  std::filesystem::create_directories(dir_ / "f" / "sub");
  write_text(dir_ / "f" / "top.md", "top");
  write_text(dir_ / "f" / "sub" / "low.md", "low");
  // Without recursion only direct entries are admitted: top.md can be read, sub/low.md cannot. The
  // second admission of the same folder widens the first.
  services_.file_scope().admit_directory(dir_ / "f", /*recursive=*/false);
  EXPECT_TRUE(call("shell:fs|read_text_file", {{"path", (dir_ / "f" / "top.md").string()}}));
  EXPECT_FALSE(call("shell:fs|read_text_file", {{"path", (dir_ / "f" / "sub" / "low.md").string()}}));
  services_.file_scope().admit_directory(dir_ / "f", /*recursive=*/true);
  EXPECT_TRUE(call("shell:fs|read_text_file", {{"path", (dir_ / "f" / "sub" / "low.md").string()}}));
  // A folder whose name merely starts like the admitted one is not inside it.
  std::filesystem::create_directories(dir_ / "f2");
  write_text(dir_ / "f2" / "x.md", "x");
  EXPECT_FALSE(call("shell:fs|read_text_file", {{"path", (dir_ / "f2" / "x.md").string()}}));
}

TEST_F(ShellServicesTest, ArgumentsAreCheckedWithTheUsualTexts) {
  // No path is given at all, so the missing key has to be reported before any path is judged.
  EXPECT_EQ(
      error_of("shell:fs|read_text_file"),
      "invalid args `path` for command `shell:fs|read_text_file`: command shell:fs|read_text_file missing "
      "required key path");
}

TEST_F(ShellServicesTest, CloseRequestListenersFollowListenAndUnlisten) {
  auto& events = services_.events();
  EXPECT_FALSE(events.has_listener(kCloseRequestedEvent));
  // The reply to listen is the listener's id, which unlisten needs as eventId. As this is the only
  // listener, removing it must make has_listener false again.
  auto id = call("shell:event|listen", {{"event", "shell:close-requested"}});
  ASSERT_TRUE(id);
  EXPECT_TRUE(events.has_listener(kCloseRequestedEvent));
  ASSERT_TRUE(call("shell:event|unlisten", {{"event", "shell:close-requested"}, {"eventId", *id}}));
  EXPECT_FALSE(events.has_listener(kCloseRequestedEvent));
}

TEST_F(ShellServicesTest, StoreOperationsRoundTripThroughTheBridge) {
  ASSERT_TRUE(call("shell:store|load", {{"store", "settings.json"}, {"defaults", {{"theme", "dark"}}}}));
  EXPECT_EQ(*call("shell:store|get_store", {{"store", "settings.json"}}), Json("settings.json"));
  ASSERT_TRUE(call("shell:store|set", {{"store", "settings.json"}, {"key", "zoom"}, {"value", 1.5}}));
  // The parentheses around the expected value are needed: the preprocessor would otherwise split
  // the macro's arguments at the commas inside the braces.
  EXPECT_EQ(*call("shell:store|get", {{"store", "settings.json"}, {"key", "zoom"}}),
            (Json{{"value", 1.5}, {"exists", true}}));
  // The exists flag is what tells an absent key from a key whose stored value is null.
  EXPECT_EQ(*call("shell:store|get", {{"store", "settings.json"}, {"key", "none"}}),
            (Json{{"value", nullptr}, {"exists", false}}));
  // One key came from the defaults, "theme", and one from set, "zoom"; after the delete only
  // "theme" is left.
  EXPECT_EQ(*call("shell:store|length", {{"store", "settings.json"}}), Json(2));
  EXPECT_EQ(*call("shell:store|delete", {{"store", "settings.json"}, {"key", "zoom"}}), Json(true));
  EXPECT_EQ(*call("shell:store|keys", {{"store", "settings.json"}}), Json::array({"theme"}));
  // A name that would lead out of the store directory fails as a name, with a different text from
  // a plain name that was never loaded.
  EXPECT_EQ(error_of("shell:store|get", {{"store", "../auth.json"}, {"key", "x"}}),
            "The store name \"../auth.json\" is not a plain file name.");
  EXPECT_EQ(error_of("shell:store|keys", {{"store", "never-loaded"}}),
            "The store never-loaded is not loaded.");
}

TEST_F(ShellServicesTest, ArgumentsNestedPastTheBoundAreRefusedAndTheBoundRoundTrips) {
  ASSERT_TRUE(call("shell:store|load", {{"store", "deep.json"}}));
  // The arguments object is the first level, so the value may nest one level less than the bound;
  // in the store's file it sits one level down again, at the bound exactly.
  struct Case {
    std::size_t value_depth;
    bool accepted;
  };
  // With the bound at the 512 levels the error text names, a value of 511 levels makes 512 with
  // the arguments object and passes, while one of 512 makes 513 and is refused. The last case lies
  // far beyond the bound.
  const Case cases[] = {{kJsonDepthLimit - 1, true}, {kJsonDepthLimit, false}, {100'000, false}};
  for (testing::Nesting nesting : testing::kAllNestings) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(testing::nesting_name(nesting)) + " " + std::to_string(c.value_depth));
      Json args = Json::object();
      args["store"] = "deep.json";
      args["key"] = "v";
      // The value is moved into the arguments and the arguments into the call, because a copy
      // would recurse once per level, 100,000 deep in the last case.
      args["value"] = deep_json_value(nesting, c.value_depth);
      auto set = call("shell:store|set", std::move(args));
      if (!c.accepted) {
        ASSERT_FALSE(set);
        EXPECT_EQ(set.error(), "The request nests deeper than 512 levels.");
        continue;
      }
      ASSERT_TRUE(set) << set.error();
      // Reloading between set and get makes the compared value one that has been through the
      // store's file, not just through memory.
      ASSERT_TRUE(call("shell:store|reload", {{"store", "deep.json"}}));
      auto got = call("shell:store|get", {{"store", "deep.json"}, {"key", "v"}});
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ((*got)["value"], Json::parse(deep_json_text(nesting, c.value_depth)));
    }
  }
  // Every group is held to the bound, whatever it reads.
  Json args = Json::object();
  args["extra"] = deep_json_value(testing::Nesting::kMixed, 100'000);
  EXPECT_EQ(error_of("shell:app|version", std::move(args)), "The request nests deeper than 512 levels.");
}

TEST_F(ShellServicesTest, AStoreFileNestedPastTheBoundIsRefusedAndKept) {
  std::filesystem::create_directories(dir_ / "stores");
  // The outer object adds a level to the 100,000 inside it. The file is written by hand into the
  // directory the fixture gave the service, before the store is first loaded.
  const std::string text = R"({"k":)" + deep_json_text(testing::Nesting::kObjects, 100'000) + "}";
  write_text(dir_ / "stores" / "deep.json", text);
  EXPECT_EQ(error_of("shell:store|load", {{"store", "deep.json"}}),
            "The store deep.json nests deeper than 512 levels. Its file is left as it is.");
  // Comparing the whole text shows that the failed load neither emptied nor rewrote the file.
  EXPECT_EQ(read_text(dir_ / "stores" / "deep.json"), text);
}

TEST_F(ShellServicesTest, RestartAsksTheLoopToEnd) {
  // The flag is read through a free function and not through the fixture, so this first check also
  // relies on nothing earlier in the process having asked for a restart.
  EXPECT_FALSE(restart_requested());
  ASSERT_TRUE(call("shell:process|restart"));
  EXPECT_TRUE(restart_requested());
  // An exit status is present only once request_exit has been called, so this also proves that the
  // app was asked to end.
  EXPECT_EQ(app_.exit_status(), 0);
}

// The folder comes first and the path second, and a folder counts as within itself. "/a/bc" begins
// with the characters of "/a/b", but its second component is "bc" and not "b", so it is outside.
TEST(PathIsWithin, WholeComponentsOnly) {
  EXPECT_TRUE(path_is_within("/a/b", "/a/b"));
  EXPECT_TRUE(path_is_within("/a/b", "/a/b/c/d"));
  EXPECT_FALSE(path_is_within("/a/b", "/a/bc"));
  EXPECT_FALSE(path_is_within("/a/b", "/a"));
  EXPECT_FALSE(path_is_within("/a/b", "/x/a/b"));
}

}  // namespace
}  // namespace noteloom::platform
