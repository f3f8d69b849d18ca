// Pushes one file through ApiClient::write_file_stream: prints the seconds taken and the growth
// of the peak resident set over the resident set before the upload (KiB), for bench/upload.
// usage: upload_main BASE_URL TOKEN VAULT_PATH FILE
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "sync/api/api_client.h"

namespace {

// A "VmRSS:" or "VmHWM:" figure of this process, in KiB.
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s BASE_URL TOKEN VAULT_PATH FILE\n", argv[0]);
    return 2;
  }
  auto client = noteloom::sync::ApiClient::create(argv[1], std::string(argv[2]));
  if (!client) {
    std::fprintf(stderr, "%s\n", client.error().display_text().c_str());
    return 1;
  }
  // The peak so far is reset, so that VmHWM afterwards is the upload's own peak.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = status_kib("VmRSS:");
  const auto start = std::chrono::steady_clock::now();
  auto receipt = client->write_file_stream(argv[3], argv[4], std::nullopt);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!receipt) {
    std::fprintf(stderr, "%s\n", receipt.error().display_text().c_str());
    return 1;
  }
  std::printf("%.6f %ld\n", seconds, status_kib("VmHWM:") - before);
  return 0;
}
