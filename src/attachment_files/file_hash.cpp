#include "attachment_files/file_hash.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "lib/sha256_hex.h"
#include "platform/unique_fd.h"
#include "vault/vault_io.h"

namespace noteloom::attachment_files {
namespace {

Result<std::string> hash_stream(int fd) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return fail("Cannot allocate memory (os error 12)");
  }
  constexpr std::size_t kBlock = 64 * 1024;
  auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kBlock);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get(), kBlock);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(vault::errno_text(errno));
    }
    EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<std::size_t>(n));
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest.data(), &length);

  return lower_hex(std::span(digest.data(), length));
}

}  // namespace

Result<std::string> hash_file(const std::filesystem::path& path) {
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(vault::errno_text(errno));
  return hash_stream(fd.get());
}

Result<std::string> hash_fd(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(vault::errno_text(errno));
  if (!S_ISREG(info.st_mode))
    return fail("The descriptor is not a regular file, so it has no content to hash.");
  return hash_stream(fd);
}

}  // namespace noteloom::attachment_files
