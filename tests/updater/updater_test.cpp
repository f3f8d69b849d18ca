/*
 * Runs the updater from the release feed to the replaced executable, against a loopback server and
 * packages signed at test time. The fixture installs a small script as the app, publish puts a
 * feed and a package on the server, and update walks through check, download and install and
 * returns the first refusal as text. After a refusal the tests compare the installed file, its
 * mode and its folder with the starting state. The service tests drive the same steps as shell
 * operations, where a resource number ties the calls together.
 */
#include "platform/updater/updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <future>

#include "lib/app_context.h"
#include "platform/shell_services.h"
#include "platform/updater/minisign.h"
#include "platform/updater/package_install.h"
#include "platform/updater/updater_service.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "updater/release_fixture.h"

namespace noteloom::platform::updater {
namespace {

using namespace std::chrono_literals;
using testing::base64;
using testing::LoopbackServer;
using testing::make_package;
using testing::MinisignKeys;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr const char* kRunning = "0.1.34";
// Differs from the 0755 that make_package gives its entries, so a test can tell whether an install
// kept the mode of the replaced file or took the one in the archive.
constexpr mode_t kInstalledMode = 0751;

// The installed app is a shell script that prints its version, so running it tells which release
// is in place.
std::string script_printing(const std::string& version) { return "#!/bin/sh\necho " + version + "\n"; }

// The fields are separated by tabs, and the version field is the one compared with the version the
// feed announces.
std::string comment_for(const std::string& version) {
  return "timestamp:1700000000\tfile:noteloom.tar.gz\tversion:" + version;
}

std::string tamper_text(const std::string& signed_version, const std::string& announced) {
  return "The update was signed for version " + signed_version +
         " but the update endpoint announced version " + announced +
         ". The endpoint response may have been tampered with to force installing a different release.";
}

// The key pairs are made once: minisign takes a moment per key.
const MinisignKeys& trusted_keys() {
  static const MinisignKeys keys;
  return keys;
}
const MinisignKeys& other_keys() {
  // This pair is never given to the updater as its key. It makes signatures that are valid in
  // themselves but come from the wrong signer.
  static const MinisignKeys keys;
  return keys;
}

class UpdaterTest : public ::testing::Test {
 protected:
  // The file is created first and its mode set afterwards, because chmod is not subject to the
  // umask and gives exactly 0751. The text is read back as the reference for expect_untouched.
  UpdaterTest() {
    std::filesystem::create_directories(app_dir());
    write_file(target(), script_printing(kRunning));
    ::chmod(target().c_str(), kInstalledMode);
    original_ = read_file(target());
  }

  std::filesystem::path app_dir() const { return dir_ / "app"; }
  std::filesystem::path target() const { return app_dir() / "noteloom"; }

  // The server's port is known only at run time, so the endpoint is built here. The signed version
  // is required unless a test switches that off in the returned copy.
  UpdaterOptions options(std::string pubkey = trusted_keys().pubkey_setting()) const {
    UpdaterOptions o;
    o.settings.endpoints = {server_.url("/feed")};
    o.settings.pubkey = std::move(pubkey);
    o.settings.require_signed_version = true;
    o.running_version = *SemanticVersion::parse(kRunning);
    o.platform = "linux-x86_64";
    o.install_target = target();
    return o;
  }

  // Serves a feed announcing `version` for `package`, signed by `signature_file`.
  void publish(const std::string& version, const std::string& package, const std::string& signature_file) {
    // The feed carries the whole signature file in base64. The entry for the other platform has an
    // unusable address and signature, so choosing the wrong entry could not go unnoticed. Package
    // and signature are not compared here, which lets tests publish pairs that do not match.
    Json feed{
        {"version", version},
        {"notes", "Faster sync."},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms",
         {{"linux-x86_64", {{"url", server_.url("/noteloom.tar.gz")}, {"signature", base64(signature_file)}}},
          {"darwin-aarch64", {{"url", "https://example.invalid/x"}, {"signature", "x"}}}}}};
    server_.set("/feed", {200, feed.dump(), false});
    server_.set("/noteloom.tar.gz", {200, package, false});
  }

  // The version changes only what the script prints; the folder in the archive keeps its name. The
  // executable sits below that folder, so the installer has to find it by its file name.
  static std::string good_package(const std::string& version = "0.1.35") {
    return make_package(
        {{"noteloom-0.1.35/README", "read me"}, {"noteloom-0.1.35/noteloom", script_printing(version)}});
  }

  // Checks, downloads and installs; the first refusal, or "" when everything succeeded.
  std::string update(const UpdaterOptions& o) {
    // The steps depend on each other: download needs the release found by check, and install needs
    // the package that download returned.
    Updater updater(o);
    auto release = updater.check(5s);
    if (!release) return release.error();
    // Finding nothing newer is neither a refusal nor an installed update, so it gets a text of its
    // own.
    if (!*release) return "(no update)";
    auto package = updater.download(**release, 5s, {});
    if (!package) return package.error();
    auto installed = updater.install(*package);
    if (!installed) return installed.error();
    return "";
  }

  // Content, permissions and folder are checked together, because a broken install could restore
  // the text and still lose the mode or leave a temporary file.
  void expect_untouched() {
    EXPECT_EQ(read_file(target()), original_);
    struct stat info {};
    ASSERT_EQ(::stat(target().c_str(), &info), 0);
    // The mask removes the file type from st_mode: 0100751 & 07777 gives 0751.
    EXPECT_EQ(info.st_mode & 07777, kInstalledMode);
    expect_no_leftovers();
  }

  // The app folder starts with the executable alone, so any other name in it was left by an
  // install.
  void expect_no_leftovers() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(app_dir()))
      names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"noteloom"});
  }

  // A target that cannot be run gives an empty string, which no version line equals. The newline
  // printed by echo is kept, so callers compare with "0.1.34\n".
  std::string run_installed() {
    FILE* pipe = ::popen(target().c_str(), "r");
    std::string out;
    char buffer[256];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    if (pipe != nullptr) ::pclose(pipe);
    return out;
  }

  TempDir dir_{"updater"};
  LoopbackServer server_;
  std::string original_;
};

// Takes the steps one at a time, without the update helper, so the release details, the progress
// reports and the state on disk can be checked in between.
TEST_F(UpdaterTest, GoodPackageInstallsAndTheVersionChanges) {
  const std::string package = good_package();
  publish("0.1.35", package, trusted_keys().sign(package, comment_for("0.1.35")));
  ASSERT_EQ(run_installed(), "0.1.34\n");

  Updater updater(options());
  auto release = updater.check(5s);
  ASSERT_TRUE(release) << release.error();
  ASSERT_TRUE(release->has_value());
  EXPECT_EQ((*release)->version.to_string(), "0.1.35");
  EXPECT_EQ((*release)->notes, "Faster sync.");

  // The total is optional because a server need not state a length. This one sends Content-Length,
  // so the total must be present and equal the sum of the chunks.
  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  auto downloaded = updater.download(
      **release, 5s,
      {[&](std::optional<std::uint64_t> t) { total = t; }, [&](std::size_t chunk) { received += chunk; }});
  ASSERT_TRUE(downloaded) << downloaded.error();
  EXPECT_EQ(total, package.size());
  EXPECT_EQ(received, package.size());
  expect_untouched();  // downloading changes nothing on disk

  auto installed = updater.install(*downloaded);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(run_installed(), "0.1.35\n");
  // The archive entry says 0755, so finding 0751 here shows that the mode was carried over from
  // the replaced file.
  struct stat info {};
  ASSERT_EQ(::stat(target().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, kInstalledMode);
  expect_no_leftovers();
}

// The feed announces 0.1.35 and the signature names v0.1.35. The prefix must not count as a
// different version.
TEST_F(UpdaterTest, AcceptsTheOlderSignatureFormAndAVPrefixedSignedVersion) {
  const std::string package = good_package();
  publish("0.1.35", package, trusted_keys().sign(package, comment_for("v0.1.35"), /*legacy=*/true));
  EXPECT_EQ(update(options()), "");
  EXPECT_EQ(run_installed(), "0.1.35\n");
}

TEST_F(UpdaterTest, RefusedPackagesLeaveTheInstalledAppUntouched) {
  const std::string package = good_package();
  // The half package is signed as it is, so its signature is valid and the refusal has to come
  // from unpacking.
  const std::string truncated = package.substr(0, package.size() / 2);
  const std::string old_release = good_package("0.1.33");
  // A genuine signature of an older release whose trusted comment is rewritten to claim the
  // announced version: only the global signature can tell.
  std::string forged = trusted_keys().sign(old_release, comment_for("0.1.33"));
  // "version:0.1.33" has 14 characters, 8 for the field name and 6 for the number, and the
  // replacement has the same length. The rest of the signature file stays as it was.
  forged.replace(forged.find("version:0.1.33"), 14, "version:0.1.35");

  struct Case {
    const char* name;
    std::string package;
    std::string signature_file;
    std::string error;
  };
  // Each case is announced as 0.1.35, and its error text tells which check stopped it. For the old
  // release that is signed correctly, the signature holds and only the signed 0.1.33 disagrees
  // with the feed.
  const Case cases[] = {
      {"bad signature", package, trusted_keys().sign(package + "x", comment_for("0.1.35")),
       "The update package does not match its signature."},
      {"wrong key", package, other_keys().sign(package, comment_for("0.1.35")),
       "The update was signed with a different key than the one this NoteLoom trusts."},
      {"signed for an older version", old_release, trusted_keys().sign(old_release, comment_for("0.1.33")),
       tamper_text("0.1.33", "0.1.35")},
      {"forged trusted comment", old_release, forged,
       "The trusted comment of the update signature was altered after signing."},
      {"no signed version", package,
       trusted_keys().sign(package, "timestamp:1700000000\tfile:noteloom.tar.gz"),
       "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
       "requires. "
       "Re-sign and re-publish this release, or disable `requireSignedVersion`."},
      {"truncated archive", truncated, trusted_keys().sign(truncated, comment_for("0.1.35")),
       "The update package is damaged: it is not a complete gzip-compressed tar archive."},
      {"no executable inside", make_package({{"README", "x"}}),
       trusted_keys().sign(make_package({{"README", "x"}}), comment_for("0.1.35")),
       "The update package holds no file named noteloom."},
      {"signature not minisign", package, "untrusted comment: x\nnot a signature\n",
       "The update signature is not a minisign signature."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish("0.1.35", c.package, c.signature_file);
    EXPECT_EQ(update(options()), c.error);
    // Checked in each round, so a case that changed the app is reported under its own name and not
    // blamed on a later one.
    expect_untouched();
  }
}

// Calls install_package directly because the file operations can be exchanged there. No signature
// is involved.
TEST_F(UpdaterTest, AFailingWriteOrRenameReplacesNothingAndLeavesNoTemporaryFile) {
  // Here the new file has been written and only the last step fails, so a complete temporary file
  // has to be removed.
  struct FailingRename : RealFileOps {
    Status<> rename_replace(const std::filesystem::path&, const std::filesystem::path&) override {
      return fail("Input/output error (os error 5)");
    }
  };
  // This fails one step earlier, before any content is written. The file that was opened for it
  // must still disappear.
  struct FailingWrite : RealFileOps {
    Status<> write_all_and_sync(int, std::span<const std::uint8_t>) override {
      return fail("No space left on device (os error 28)");
    }
  };
  const std::string package = good_package();
  const std::vector<std::uint8_t> bytes(package.begin(), package.end());
  FailingRename rename;
  auto renamed = install_package(bytes, target(), rename);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error(), "The update cannot be installed: Input/output error (os error 5)");
  expect_untouched();
  FailingWrite write;
  auto written = install_package(bytes, target(), write);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "The update cannot be installed: No space left on device (os error 28)");
  expect_untouched();
}

TEST_F(UpdaterTest, OnlyANewerVersionIsOffered) {
  const std::string package = good_package();
  // The running version is 0.1.34. A pre-release comes before its release, so 0.1.34-rc.1 is older
  // and not offered, while 0.1.35-beta.1 is newer and offered. A leading "v" makes no difference.
  const struct {
    const char* announced;
    bool offered;
  } cases[] = {{"0.1.33", false}, {"0.1.34", false},       {"v0.1.34", false}, {"0.1.34-rc.1", false},
               {"0.0.99", false}, {"0.1.35-beta.1", true}, {"v0.1.35", true},  {"1.0.0", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.announced);
    publish(c.announced, package, trusted_keys().sign(package, comment_for(c.announced)));
    auto release = Updater(options()).check(5s);
    // Having nothing to offer is a successful check with an empty value, so the result must be
    // good in the cases that are not offered too.
    ASSERT_TRUE(release) << release.error();
    EXPECT_EQ(release->has_value(), c.offered);
  }
  expect_untouched();
}

// The same kind of comment is refused while the rule is on. With the rule off, the package must
// still match its signature, which is why it is signed with the expected key.
TEST_F(UpdaterTest, WithoutTheSignedVersionRuleTheCommentNeedsNoVersion) {
  const std::string package = good_package();
  publish("0.1.35", package, trusted_keys().sign(package, "timestamp:1700000000"));
  auto o = options();
  o.settings.require_signed_version = false;
  EXPECT_EQ(update(o), "");
  EXPECT_EQ(run_installed(), "0.1.35\n");
}

// The transport is checked twice, for the configured endpoint and for the package address that a
// feed names. An acceptable endpoint does not excuse a plain http package.
TEST_F(UpdaterTest, FeedsAndPackagesNeedASecureTransport) {
  auto insecure = options();
  insecure.settings.endpoints = {"http://example.invalid/api/releases"};
  EXPECT_EQ(update(insecure), "The configured updater endpoint must use a secure protocol like `https`.");

  Json feed{{"version", "0.1.35"}, {"url", "http://example.invalid/noteloom.tar.gz"}, {"signature", "x"}};
  server_.set("/feed", {200, feed.dump(), false});
  auto signed_package = trusted_keys().sign(good_package(), comment_for("0.1.35"));
  // With a real signature in the feed, the insecure address is what must cause the refusal.
  feed["signature"] = base64(signed_package);
  server_.set("/feed", {200, feed.dump(), false});
  EXPECT_EQ(update(options()), "The update package's address must use a secure protocol like `https`.");
  expect_untouched();
}

TEST(UpdaterTransport, HttpsOrALoopbackLiteral) {
  const struct {
    const char* url;
    bool admitted;
  } cases[] = {
      {"https://releases.example.com/api/releases/macos", true},
      {"http://127.0.0.1:8123/feed", true},
      {"http://127.3.4.5/feed", true},
      {"http://[::1]:8123/feed", true},
      {"http://localhost:8123/feed", false},  // a name, which the resolver could send anywhere
      {"http://127.0.0.1.example.com/feed", false},
      {"http://10.0.0.1/feed", false},
      {"ftp://127.0.0.1/feed", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(check_transport(c.url, "refused").ok(), c.admitted);
  }
}

// An empty error means accepted. The version field may stand anywhere among the tab-separated
// fields, but its name must match in full, so "versions:" counts as no version at all.
TEST(UpdaterSignedVersion, MatchesTheAnnouncedVersion) {
  const struct {
    const char* comment;
    const char* announced;
    std::string error;
  } cases[] = {
      {"version:v0.1.35", "0.1.35", ""},
      {"timestamp:1\tversion:0.1.35\tfile:x", "v0.1.35", ""},
      {"version:0.1.34", "0.1.35", tamper_text("0.1.34", "0.1.35")},
      {"version:nightly", "nightly", ""},  // not semantic versions: compared as text
      {"file:x\tversions:0.1.35", "0.1.35",
       "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
       "requires. "
       "Re-sign and re-publish this release, or disable `requireSignedVersion`."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    auto checked = check_signed_version(c.comment, c.announced);
    EXPECT_EQ(checked ? std::string() : checked.error(), c.error);
  }
}

TEST_F(UpdaterTest, ReadsBothFeedFormsAndRefusesAFeedWithoutThisPlatform) {
  const std::string package = good_package();
  const std::string signature = base64(trusted_keys().sign(package, comment_for("0.1.35")));
  server_.set("/noteloom.tar.gz", {200, package, false});

  // The flat form has no platform table, and "name" takes the place of "version". The announced
  // text keeps its "v".
  server_.set(
      "/feed",
      {200,
       Json{{"name", "v0.1.35"}, {"url", server_.url("/noteloom.tar.gz")}, {"signature", signature}}.dump(),
       false});
  auto release = Updater(options()).check(5s);
  ASSERT_TRUE(release && release->has_value());
  EXPECT_EQ((*release)->announced_version, "v0.1.35");
  EXPECT_EQ((*release)->url, server_.url("/noteloom.tar.gz"));

  // The feed is well formed and has a package, but for another system. That is an error and not
  // "no update", so the user is not told that the app is current.
  server_.set("/feed",
              {200,
               Json{{"version", "0.1.35"},
                    {"platforms", {{"windows-x86_64", {{"url", "https://x/y"}, {"signature", signature}}}}}}
                   .dump(),
               false});
  auto missing = Updater(options()).check(5s);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "The release feed lists no package for this platform (linux-x86_64).");

  // A status other than success is reported with its number, and the body "busy" does not appear
  // in the message.
  server_.set("/feed", {503, "busy", false});
  auto unavailable = Updater(options()).check(5s);
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error(), "The server answered the request for the release feed with status 503.");
}

// The server reads the request and then stays silent with the connection open, so nothing but the
// time limit can end the check.
TEST_F(UpdaterTest, ACheckEndsAtItsTimeLimit) {
  server_.set("/feed", {200, "", true});
  auto release = Updater(options()).check(300ms);
  ASSERT_FALSE(release);
  EXPECT_EQ(release.error(), "Fetching the release feed took longer than 300 ms and was stopped.");
}

// Needs no network: the shipped settings are examined for their form, and nothing is fetched from
// the endpoint.
TEST(UpdaterSettingsTest, TheBuiltInSettingsHoldAnHttpsEndpointAndAMinisignKey) {
  auto settings = UpdaterSettings::from_json(updater_settings());
  ASSERT_TRUE(settings) << settings.error();
  ASSERT_EQ(settings->endpoints.size(), 1u);
  EXPECT_TRUE(check_transport(settings->endpoints[0], "refused"));
  EXPECT_TRUE(settings->require_signed_version);
  auto key = MinisignPublicKey::from_base64_file(settings->pubkey);
  EXPECT_TRUE(key) << key.error();
}

// ---- the shell operations the web UI calls ----

class UpdaterServiceTest : public UpdaterTest {
 protected:
  // The base fixture is built first, so the server is running and the target exists when options
  // is called. The stores go beside the app folder, where expect_no_leftovers does not look.
  UpdaterServiceTest() : services_(ShellGate::standard(), kRunning, dir_ / "stores") {
    register_updater(services_, options());
  }

  // Turns the reply callback into a return value by waiting for it, whichever thread delivers it.
  // The promise is shared because a promise cannot be copied, while the callback that holds it may
  // be.
  CommandReply call(std::string_view id, Json args = Json::object()) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    services_.call(id, std::move(args), {"main", "main", CallOrigin::app()}, app_,
                   [promise](CommandReply reply) { promise->set_value(std::move(reply)); });
    return future.get();
  }

  testing::FakeApp app_;
  // Declared after app_ and so destroyed before it, while the app handed to its calls still
  // exists.
  ShellServices services_;
};

TEST_F(UpdaterServiceTest, CheckDownloadInstallAndCloseAsShellOperations) {
  const std::string package = good_package();
  publish("0.1.35", package, trusted_keys().sign(package, comment_for("0.1.35")));

  auto checked = call("shell:updater|check", {{"timeout", 5000}});
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ((*checked)["version"], "0.1.35");
  EXPECT_EQ((*checked)["currentVersion"], "0.1.34");
  EXPECT_EQ((*checked)["body"], "Faster sync.");
  // This number stands for the release that was found. The later calls pass it instead of the
  // release's details.
  const auto rid = (*checked)["rid"].get<std::uint64_t>();

  // Installing too early is refused but does not use up the number: the download below succeeds
  // with the same one.
  auto early = call("shell:updater|install", {{"rid", rid}});
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "The update has not been downloaded yet; download it before installing it.");

  auto downloaded = call("shell:updater|download", {{"rid", rid}});
  ASSERT_TRUE(downloaded) << downloaded.error();
  std::vector<std::string> kinds;
  std::uint64_t chunks = 0;
  // Download progress reaches the web UI as events, each marked with the number of its update. The
  // chunk lengths must add up to the package size.
  for (const auto& [name, payload] : app_.events()) {
    ASSERT_EQ(name, kUpdateDownloadEvent);
    EXPECT_EQ(payload["rid"], rid);
    kinds.push_back(payload["event"]);
    if (payload["event"] == "started") {
      EXPECT_EQ(payload["contentLength"], package.size());
    }
    if (payload["event"] == "progress") chunks += payload["chunkLength"].get<std::uint64_t>();
  }
  // Three is the least possible for a package that is not empty: started, one progress event and
  // finished.
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds.front(), "started");
  EXPECT_EQ(kinds.back(), "finished");
  EXPECT_EQ(chunks, package.size());

  ASSERT_TRUE(call("shell:updater|install", {{"rid", rid}}));
  EXPECT_EQ(run_installed(), "0.1.35\n");

  // Installing leaves the number valid, so it is closed explicitly. After that a download and a
  // second close both fail.
  EXPECT_TRUE(call("shell:resources|close", {{"rid", rid}}));
  auto gone = call("shell:updater|download", {{"rid", rid}});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(),
            "The update " + std::to_string(rid) + " is no longer available; check for updates again.");
  EXPECT_FALSE(call("shell:resources|close", {{"rid", rid}}));
}

// The combined operation must stop at the signature, before the install step touches the app.
TEST_F(UpdaterServiceTest, ARefusedDownloadAndInstallReportsAndReplacesNothing) {
  const std::string package = good_package();
  publish("0.1.35", package, other_keys().sign(package, comment_for("0.1.35")));
  auto checked = call("shell:updater|check");
  ASSERT_TRUE(checked) << checked.error();
  auto refused = call("shell:updater|download_and_install", {{"rid", (*checked)["rid"]}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The update was signed with a different key than the one this NoteLoom trusts.");
  expect_untouched();

  // The feed now announces the running version. The reply is a null value and not an error, which
  // is how the web UI learns that there is nothing to install.
  publish("0.1.34", package, trusted_keys().sign(package, comment_for("0.1.34")));
  auto current = call("shell:updater|check");
  ASSERT_TRUE(current) << current.error();
  EXPECT_TRUE(current->is_null());
}

}  // namespace
}  // namespace noteloom::platform::updater
