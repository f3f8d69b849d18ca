// Settings of the process's memory allocator (mimalloc, which replaces malloc and operator new in
// every NoteLoom program).
//
// A whole-vault query on a large vault builds and frees hundreds of megabytes, and the sidebar
// runs one on every keystroke. Handing that memory back to the system at once means the next query
// touches fresh pages again, and on a virtual machine each first touch of a 4 KiB page costs tens
// of microseconds: more than the query's own work. So freed memory is kept for a few seconds
// before it is returned. (The largest working arrays ask for 2 MiB pages themselves, see
// huge_pages.h; the allocator's own 2 MiB page mode is left off, as it keeps far more memory
// resident after a large scan.)
//
// Call once at the start of main, before any thread starts.
#pragma once

namespace noteloom {

void tune_allocator();

// Gives the memory this thread's freed blocks occupy back to the system now, for a thread about to
// idle for long.
void release_this_threads_free_memory();

}  // namespace noteloom
