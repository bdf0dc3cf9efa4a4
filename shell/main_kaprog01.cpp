// The kaprog01 program: the shared programmer bound to its profile.
#include "profiles/kaprog01.h"
#include "shell/run.h"

int main(int argc, char** argv) { return pgm::run_program(pgm::kaprog01_profile, argc, argv); }
