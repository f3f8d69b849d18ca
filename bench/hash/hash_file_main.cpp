// Times attachment_files::hash_file on one file: prints the digest and the seconds taken.
// usage: hash_file_main FILE
#include <chrono>
#include <cstdio>

#include "attachment_files/file_hash.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  auto digest = noteloom::attachment_files::hash_file(argv[1]);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!digest) {
    std::fprintf(stderr, "%s\n", digest.error().c_str());
    return 1;
  }
  std::printf("%s %.6f\n", digest->c_str(), seconds);
  return 0;
}
