// An opener that records what it is asked to open or reveal and starts nothing.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/opener.h"

namespace noteloom::testing {

class RecordingOpener : public platform::Opener {
 public:
  Status<> open(const std::string& target) override {
    opened.push_back(target);
    return ok_status();
  }
  Status<> reveal(const std::filesystem::path& path) override {
    revealed.push_back(path.string());
    return ok_status();
  }
  std::vector<std::string> opened;
  std::vector<std::string> revealed;
};

}  // namespace noteloom::testing
