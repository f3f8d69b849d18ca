// noteloom_fake_cloud: the fake cloud service as a program of its own, for the end-to-end tests.
// Prints "NoteLoom fake cloud listening on http://127.0.0.1:<port>" on standard output once it
// accepts connections, then serves until SIGTERM or SIGINT. Tests seed and inspect it through
// the control routes under "/__fake/" (control_api.cpp).
//
//   noteloom_fake_cloud [--port N]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "fake_cloud/fake_cloud.h"

int main(int argc, char** argv) {
  unsigned long port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      port = std::strtoul(argv[++i], &end, 10);
      if (*end != '\0' || port > 65535) {
        std::fprintf(stderr, "The port must be a number from 0 to 65535.\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "Usage: noteloom_fake_cloud [--port N]\n");
      return 2;
    }
  }

  // Blocked before the server's thread starts, so that only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    noteloom::testing::FakeCloud cloud(static_cast<std::uint16_t>(port));
    std::printf("NoteLoom fake cloud listening on %s\n", cloud.base_url().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&stop_signals, &received);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "The fake cloud could not start: %s\n", e.what());
    return 1;
  }
  return 0;
}
