/*
 * Hands the command line to run, whose result becomes the exit status.
 */
#include "startup.h"

int main(int argc, char** argv) { return noteloom::run(argc, argv); }
