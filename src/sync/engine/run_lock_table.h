// The run locks of the process, one per vault folder.
//
// Every engine built for a folder shares that folder's lock, so two engines on one vault (the
// session's and the one-shot engine that links a folder) never run passes over each other. A lock
// lives as long as an engine holds it; the table forgets the folder when the last one goes.
//
//   std::shared_ptr<FairMutex> lock = run_lock_for(vault_root);
//
// Threading: may be called from any thread.
#pragma once

#include <filesystem>
#include <memory>

#include "sync/engine/fair_mutex.h"

namespace noteloom::sync {

// The lock of `vault_root`, keyed by its canonical path (links and "." / ".." resolved as far as
// the folder exists), created when no engine holds one for that folder.
std::shared_ptr<FairMutex> run_lock_for(const std::filesystem::path& vault_root);

}  // namespace noteloom::sync
