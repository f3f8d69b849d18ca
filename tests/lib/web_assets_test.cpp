#include "lib/web_assets.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "support/brotli_text.h"

namespace noteloom {
namespace {

using noteloom::testing::brotli;

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A small table: an entry document, a script, a nested index and a damaged stream.
class AssetTableTest : public ::testing::Test {
 protected:
  AssetTableTest()
      : index_(brotli("<!doctype html><title>NoteLoom</title>")),
        script_(brotli("export const x = 1;")),
        guide_(brotli("guide index")),
        damaged_(brotli("this stream gets cut short")) {
    damaged_.resize(damaged_.size() / 2);
    damaged_[0] ^= 0xFF;
    entries_ = {
        {"/assets/broken-AAAAAAAA.js", damaged_.data(), damaged_.size()},
        {"/assets/index-AbCd_123.js", script_.data(), script_.size()},
        {"/guide/index.html", guide_.data(), guide_.size()},
        {"/index.html", index_.data(), index_.size()},
    };
  }
  WebAssetTable table() const { return WebAssetTable(entries_, hashes_); }

  std::vector<std::uint8_t> index_, script_, guide_, damaged_;
  std::vector<WebAssetEntry> entries_;
  std::vector<std::string_view> hashes_;
};

TEST_F(AssetTableTest, LookupChainAndFallback) {
  struct Case {
    std::string path;
    std::string key;
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index.html/", "/index.html"},
      {"/index", "/index.html"},        // path + ".html"
      {"/guide", "/guide/index.html"},  // path + "/index.html"
      {"/guide/", "/guide/index.html"},
      {"/settings", "/index.html"},  // no such file: the entry document
      {"/assets/", "/index.html"},
      {"/assets/index-AbCd_123.js", "/assets/index-AbCd_123.js"},
      {"/assets/index%2DAbCd_123.js", "/assets/index-AbCd_123.js"},  // percent-encoded
      {"/Assets/index-AbCd_123.js", "/index.html"},                  // keys are case-sensitive
  };
  for (const auto& c : cases) {
    auto served = serve_app_path(table(), c.path);
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
  }
  auto script = serve_app_path(table(), "/assets/index-AbCd_123.js");
  EXPECT_EQ(text_of(script->body), "export const x = 1;");
  EXPECT_EQ(script->content_type, "text/javascript");
  EXPECT_EQ(serve_app_path(table(), "/")->content_type, "text/html");
}

TEST_F(AssetTableTest, DamagedStreamCountsAsAbsent) {
  EXPECT_FALSE(table().get("/assets/broken-AAAAAAAA.js"));
  auto served = serve_app_path(table(), "/assets/broken-AAAAAAAA.js");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->key, "/index.html");
}

TEST_F(AssetTableTest, MissingEntryDocumentFailsTheRequest) {
  std::vector<WebAssetEntry> without_index(entries_.begin(), entries_.end() - 1);
  WebAssetTable table(without_index, hashes_);
  EXPECT_FALSE(serve_app_path(table, "/nothing-here"));
}

TEST(PercentDecode, InvalidUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(percent_decode_lossy("/a%20b"), "/a b");
  EXPECT_EQ(percent_decode_lossy("/%FFx"), "/\xEF\xBF\xBDx");
  EXPECT_EQ(percent_decode_lossy("/%zz"), "/%zz");
  EXPECT_EQ(percent_decode_lossy("/caf%C3%A9"), "/caf\xC3\xA9");
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string sha256_base64(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return reinterpret_cast<char*>(b64);
}

TEST(EmbeddedAssets, EveryFileOfTheWebBuildIsEmbeddedUnchanged) {
  const std::filesystem::path dist = NOTELOOM_WEB_DIST;
  WebAssetTable table = WebAssetTable::embedded();
  std::set<std::string> keys;
  for (const auto& e : table.entries()) keys.insert(std::string(e.key));

  std::set<std::string> files;
  std::set<std::string> expected_hashes;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    const std::string key = "/" + entry.path().lexically_relative(dist).generic_string();
    files.insert(key);
    auto stored = table.get(key);
    ASSERT_TRUE(stored) << key;
    EXPECT_EQ(text_of(*stored), read_file(entry.path())) << key;
    if (key.ends_with(".js") || key.ends_with(".mjs")) {
      expected_hashes.insert("'sha256-" + sha256_base64(read_file(entry.path())) + "'");
    }
  }
  EXPECT_EQ(keys, files);
  EXPECT_TRUE(files.contains("/index.html"));

  auto hashes = table.document_hashes("/index.html");
  EXPECT_EQ(std::set<std::string>(hashes.begin(), hashes.end()), expected_hashes);
  EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
  for (const auto& h : hashes) EXPECT_EQ(h.size(), 53u) << h;
}

}  // namespace
}  // namespace noteloom
