#include "attachment_files/cloud_attachment_source.h"

#include <atomic>

namespace noteloom::attachment_files {
namespace {

class SignedOutSource final : public CloudAttachmentSource {
 public:
  Result<CloudFile> fetch(const std::string&, const std::string&) const override {
    return fail(std::string(kNotSignedIn));
  }
  Status<> check_account(const std::string&, const std::string&) const override {
    return fail(std::string(kNotSignedIn));
  }
};

std::atomic<const CloudAttachmentSource*>& installed() {
  static std::atomic<const CloudAttachmentSource*> source{nullptr};
  return source;
}

}  // namespace

const CloudAttachmentSource& cloud_attachment_source() {
  if (const CloudAttachmentSource* source = installed().load(std::memory_order_acquire)) return *source;
  return signed_out_cloud_source();
}

const CloudAttachmentSource& signed_out_cloud_source() {
  static const SignedOutSource signed_out;
  return signed_out;
}

CloudAttachmentSourceRegistration::CloudAttachmentSourceRegistration(const CloudAttachmentSource& source) {
  installed().store(&source, std::memory_order_release);
}

}  // namespace noteloom::attachment_files
