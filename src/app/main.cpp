#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vexlo/app/program_entry.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  const int code = vexlo::app::program_entry(args);
  // The process ends here and now: static destructors must not race the
  // threads that are still running (the memory sampler among them).
  std::fflush(nullptr);
  std::_Exit(code);
}
