// The kaprog program: the shared programmer bound to its profile.
#include "profiles/kaprog.h"
#include "shell/run.h"

int main(int argc, char** argv) { return pgm::run_program(pgm::kaprog_profile, argc, argv); }
