// Settles the web engine's environment as the program's start does, for the
// DRM device folder given, then becomes a shell that prints what a program
// it starts inherits (as the engine's web processes do): the rasteriser
// variable's value, or "unset".
#include <unistd.h>

#include "vexlo/platform/web_engine_environment.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  vexlo::platform::settle_web_engine_environment(argv[1]);
  ::execl("/bin/sh", "sh", "-c", "printf %s \"${WEBKIT_SKIA_ENABLE_CPU_RENDERING-unset}\"", static_cast<char*>(nullptr));
  return 127;
}
