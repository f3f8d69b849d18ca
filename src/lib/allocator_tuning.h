// Settings of the process's memory allocator (mimalloc, which replaces malloc and operator new in
// every NoteLoom program), and when its freed memory goes back to the system.
//
// A whole-vault query on a large vault builds and frees hundreds of megabytes, and the sidebar
// runs one on every keystroke. Handing that memory back to the system at once means the next query
// touches fresh pages again, and on a virtual machine each first touch of a 4 KiB page costs tens
// of microseconds: more than the query's own work. So a thread keeps what it freed for a moment,
// for its next task.
//
// WARNING: mimalloc keeps a heap per thread and returns a thread's freed memory only when that
// same thread allocates or collects again; a pool thread that goes idle after a query would hold
// the query's memory for good. So every pool thread that runs queries (WarmThreadPool, the scan
// helpers) calls release_this_threads_free_memory once it has been idle for
// kIdleBeforeMemoryRelease.
//
// Call tune_allocator once at the start of main, before any thread starts.
#pragma once

#include <chrono>

namespace noteloom {

// How long a thread keeps the memory it freed for its own next allocations. Long enough to span
// a query's steps and a burst of queries while typing.
inline constexpr std::chrono::milliseconds kKeepFreedMemory{1000};

// How long a pool thread waits for work before it gives its freed memory back. Longer than
// kKeepFreedMemory, so that everything the thread freed before it went idle goes back at once.
inline constexpr std::chrono::milliseconds kIdleBeforeMemoryRelease{2000};

void tune_allocator();

// Gives the memory this thread's freed blocks occupy back to the system now, for a thread about to
// idle for long.
void release_this_threads_free_memory();

}  // namespace noteloom
