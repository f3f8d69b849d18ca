// Times a page save through the app's own path (vault::write_page, as the `write_page` command
// runs it) against the floor of a durable replace measured in the same run, in the same folder,
// with the same bytes: create a temporary file, write it, fsync it, rename it over the page,
// fsync the folder. Pages of 4 KB and 4 MB; the two are timed in turn, each repetition in the
// other order to the last, so that drift in the disk's speed falls on both alike.
//
// Prints, per size, the median and 95th percentile of each and the ratio save/floor. Target: the
// save within 1.3 times the floor.
//
//   page_save_bench [--dir DIR] [--runs N]   (default: a fresh folder under /tmp, N = 200 / 40)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "vault/guarded_writes.h"

namespace fs = std::filesystem;

namespace {

struct Size {
  const char* label;
  std::size_t bytes;
  int default_runs;
};
constexpr Size kSizes[] = {{"4 KB", 4u << 10, 200}, {"4 MB", 4u << 20, 40}};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "page_save_bench: %s\n", what.c_str());
  std::exit(1);
}

void check(bool ok, const char* step) {
  if (!ok) die(std::string(step) + " failed: " + std::strerror(errno));
}

// The floor: the least work that replaces a file durably.
void durable_replace(const fs::path& target, const std::string& bytes) {
  const fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".floor-tmp");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  check(fd >= 0, "open");
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    check(n > 0 || errno == EINTR, "write");
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  check(::fsync(fd) == 0, "fsync");
  check(::close(fd) == 0, "close");
  check(::rename(temporary.c_str(), target.c_str()) == 0, "rename");
  const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(dir >= 0, "open folder");
  check(::fsync(dir) == 0, "fsync folder");
  ::close(dir);
}

double ms_of(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The value below which `fraction` of the sorted samples lie (nearest rank).
double percentile(std::vector<double> samples, double fraction) {
  std::sort(samples.begin(), samples.end());
  const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(samples.size()) + 0.5);
  return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

std::string page_of(std::size_t bytes, std::mt19937_64& rng) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789.,";
  std::string text = "---\ntitle: \"Bench page\"\ntype: note\n---\n\n# Bench page\n\n";
  while (text.size() < bytes)
    text += (text.size() % 80 == 79) ? '\n' : kAlphabet[rng() % (sizeof kAlphabet - 1)];
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir;
  int runs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::printf("usage: page_save_bench [--dir DIR] [--runs N]\n");
      return arg == "--help" || arg == "-h" ? 0 : 2;
    }
  }
  const bool own_dir = dir.empty();
  if (own_dir) dir = fs::temp_directory_path() / ("noteloom-page-save-bench-" + std::to_string(::getpid()));
  const fs::path vault = dir / "vault";
  fs::remove_all(vault);
  fs::create_directories(vault / "bench");
  // The app's per-user files (the guard reads none, but nothing may land in the user's own).
  ::setenv("NOTELOOM_DATA_DIR", (dir / "data").c_str(), 1);
  const fs::path target = vault / "bench" / "page.md";

  std::printf(
      "Page save (vault::write_page) against the floor (temporary file, fsync, rename, folder fsync)\n");
  std::printf("folder %s\n\n", (vault / "bench").c_str());
  std::printf("%-6s %6s  %12s %12s  %12s %12s  %8s %8s\n", "page", "runs", "save median", "save p95",
              "floor median", "floor p95", "median", "p95");
  std::printf("%-6s %6s  %12s %12s  %12s %12s  %8s %8s\n", "", "", "(ms)", "(ms)", "(ms)", "(ms)", "ratio",
              "ratio");
  std::mt19937_64 rng(42);
  for (const Size& size : kSizes) {
    const std::string page = page_of(size.bytes, rng);
    const auto save = [&] {
      auto saved = noteloom::vault::write_page(vault, "bench/page.md", page);
      if (!saved) die("write_page failed: " + saved.error());
    };
    const auto floor = [&] { durable_replace(target, page); };
    save();  // warm: folders exist, the guard has looked once
    floor();

    const int count = runs > 0 ? runs : size.default_runs;
    std::vector<double> saves, floors;
    for (int i = 0; i < count; ++i) {
      if (i % 2 == 0) {
        saves.push_back(ms_of(save));
        floors.push_back(ms_of(floor));
      } else {
        floors.push_back(ms_of(floor));
        saves.push_back(ms_of(save));
      }
    }
    const double save_median = percentile(saves, 0.5), save_p95 = percentile(saves, 0.95);
    const double floor_median = percentile(floors, 0.5), floor_p95 = percentile(floors, 0.95);
    std::printf("%-6s %6d  %12.3f %12.3f  %12.3f %12.3f  %7.2fx %7.2fx\n", size.label, count, save_median,
                save_p95, floor_median, floor_p95, save_median / floor_median, save_p95 / floor_p95);
    std::fflush(stdout);
  }
  std::printf("\ntarget: save within 1.30x the floor\n");
  fs::remove_all(vault);
  fs::remove_all(dir / "data");
  if (own_dir) fs::remove(dir);
  return 0;
}
