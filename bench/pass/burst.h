// A burst of announced changes while a pass of the live channel runs: the channel is connected to
// a fake cloud in a child process (child_fake.h); a change starts a pass whose feed request the
// fake holds, and while it is held the fake stores `frames` pages, each announced by one frame.
#pragma once

#include <filesystem>
#include <vector>

#include "child_fake.h"
#include "parts.h"

namespace noteloom::bench {

std::vector<BurstRun> measure_burst(ChildFake& fake, const std::filesystem::path& work, long frames,
                                    int runs);

}  // namespace noteloom::bench
