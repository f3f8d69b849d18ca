#include "sync/live/root_certificates.h"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace noteloom::sync {
namespace {

// A root certificate file is a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t kCertificateFileLimit = 64 * 1024;

}  // namespace

Result<std::shared_ptr<boost::asio::ssl::context>> public_root_tls_context(
    const std::filesystem::path& folder) {
  namespace ssl = boost::asio::ssl;
  auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
  context->set_verify_mode(ssl::verify_peer);
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec)
    return fail("The public root certificates in " + folder.string() + " could not be read: " + ec.message() +
                ".");
  std::size_t loaded = 0;
  for (const auto& entry : entries) {
    if (entry.path().extension() != ".crt" || !entry.is_regular_file(ec)) continue;
    if (entry.file_size(ec) > kCertificateFileLimit || ec) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    boost::system::error_code added;
    context->add_certificate_authority(boost::asio::buffer(pem), added);
    if (!added) ++loaded;
  }
  if (loaded == 0) return fail("No public root certificate could be loaded from " + folder.string() + ".");
  return context;
}

}  // namespace noteloom::sync
