// The opener: hands a web link or a file to the desktop's default application, and shows an item
// in the file manager. The real one starts `xdg-open` and does not wait for it; tests install a
// recording fake with ScopedOpener.
//
// Callers decide what may be opened (only http/https links, only resolved attachment paths); the
// opener passes its argument as one element of an argument vector, never through a shell.
//
// Thread-safety: current_opener() may be called from any thread; the real opener is stateless.
#pragma once

#include <filesystem>
#include <string>

#include "lib/result.h"

namespace noteloom::platform {

class Opener {
 public:
  virtual ~Opener() = default;

  // Opens `target` (a URL or an absolute file path) with its default application. Errors: the
  // system's text when the tool cannot be started. The tool's own outcome is not observed.
  virtual Status<> open(const std::string& target) = 0;

  // Shows the item at absolute `path` in the file manager by opening its containing folder.
  virtual Status<> reveal(const std::filesystem::path& path) = 0;
};

// The opener in use: the real one unless a test has installed another.
Opener& current_opener();

// Installs `opener` for the lifetime of this object (tests). REQUIRES: no two at once.
class ScopedOpener {
 public:
  explicit ScopedOpener(Opener& opener);
  ~ScopedOpener();
  ScopedOpener(const ScopedOpener&) = delete;
  ScopedOpener& operator=(const ScopedOpener&) = delete;

 private:
  Opener* previous_;
};

}  // namespace noteloom::platform
