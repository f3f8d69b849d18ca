// The preview's cloud read through the attachments' own cloud interface: what a process without a
// cloud answers, and the decoding and receipt checks over a fake source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attachment_files/attachment_read.h"
#include "attachment_files/cloud_attachment_source.h"
#include "lib/base64.h"
#include "lib/sha256_hex.h"

namespace noteloom::attachment_files {
namespace {

// Answers every fetch with `reply` and records what it was asked.
class FakeSource final : public CloudAttachmentSource {
 public:
  explicit FakeSource(Result<CloudFile> reply) : reply_(std::move(reply)) {}
  Result<CloudFile> fetch(const std::string& vault_path, const std::string& encoded_path) const override {
    asked.push_back(vault_path + "|" + encoded_path);
    return reply_;
  }
  Status<> check_account(const std::string&, const std::string&) const override { return ok_status(); }
  mutable std::vector<std::string> asked;

 private:
  Result<CloudFile> reply_;
};

TEST(CloudPreview, WithoutAnInstalledSourceEveryCallIsSignedOut) {
  const CloudAttachmentSource& none = signed_out_cloud_source();
  auto read = preview_cloud_attachment(none, "/v", "_assets/a.png");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "not connected to NoteLoom");
  auto account = none.check_account("/v", "user-1");
  ASSERT_FALSE(account.ok());
  EXPECT_EQ(account.error(), "not connected to NoteLoom");
}

TEST(CloudPreview, VerifiedBytesComeBackAndThePathIsFormEncoded) {
  const std::string bytes = "cloud bytes";
  const FakeSource cloud(CloudFile{base64_encode(bytes), sha256_hex(bytes)});
  auto read = preview_cloud_attachment(cloud, "/vaults/v", "_assets/my pic+\xC3\xBC.png");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, bytes);
  EXPECT_EQ(cloud.asked, std::vector<std::string>{"/vaults/v|_assets/my+pic%2B%C3%BC.png"});

  const std::string largest(kPreviewLimit, 'x');
  const FakeSource at_limit(CloudFile{base64_encode(largest), sha256_hex(largest)});
  EXPECT_TRUE(preview_cloud_attachment(at_limit, "/v", "a.bin").ok());
}

TEST(CloudPreview, Refusals) {
  const std::string bytes = "abc";
  std::string upper_hash = sha256_hex(bytes);
  for (auto& c : upper_hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string over(kPreviewLimit + 1, 'x');
  struct Case {
    Result<CloudFile> reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {fail("other: The file is not available in the cloud vault"),
       "other: The file is not available in the cloud vault"},
      {CloudFile{base64_encode(bytes), upper_hash}, "The saved file did not match its verification receipt"},
      {CloudFile{"not base64!", sha256_hex(bytes)}, "The saved file could not be decoded"},
      {CloudFile{base64_encode(over), sha256_hex(over)}, "This file is too large for the preview"},
  };
  for (const auto& c : cases) {
    const FakeSource cloud(c.reply);
    auto read = preview_cloud_attachment(cloud, "/v", "a.png");
    ASSERT_FALSE(read.ok()) << c.error;
    EXPECT_EQ(read.error(), c.error);
  }
}

}  // namespace
}  // namespace noteloom::attachment_files
