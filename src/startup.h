// The process entry: assembles the shell (or the development bridge), builds the application
// context on its own thread, and runs the event loop until the application ends.
#pragma once

namespace noteloom {

// Does not return while the application runs; returns the exit status when the loop ends.
int run(int argc, char** argv);

}  // namespace noteloom
