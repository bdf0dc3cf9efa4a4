// The mprog program: the shared programmer bound to its profile.
#include "profiles/mprog.h"
#include "shell/run.h"

int main(int argc, char** argv) { return pgm::run_program(pgm::mprog_profile, argc, argv); }
