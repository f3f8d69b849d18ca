// Marks the threads that hold a lock under which they must not wait for the network or for a lock
// that comes earlier in the lock order.
//
// A std::mutex cannot say who holds it, so the code that takes such a lock also places a mark on
// its thread for as long as it holds it. Functions that block on the network or on an earlier lock
// call check_not_marked() first: in debug builds a marked caller is a lock-order bug and stops the
// process with a message naming the call; release builds skip the check.
//
//   std::unique_lock lock(WRITE_LOCK);
//   LockOrderMark mark;               // this thread may no longer send requests
#pragma once

namespace noteloom {

class LockOrderMark {
 public:
  LockOrderMark();
  ~LockOrderMark();
  LockOrderMark(const LockOrderMark&) = delete;
  LockOrderMark& operator=(const LockOrderMark&) = delete;

  // Whether the calling thread holds at least one mark.
  static bool marked();
};

// In debug builds: aborts with "<what> was called while holding a lock it must not wait under."
// when the calling thread is marked. Does nothing in release builds.
void check_not_marked(const char* what);

}  // namespace noteloom
