#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/app/program_entry.h"
#include "vexlo/core/thread_group.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  // Every capture passes full-screen frames (8 MB at 1920×1080) through
  // several threads. With the allocator's sliding threshold such blocks
  // come from per-thread heaps that keep their pages after the free, and
  // the program grows by a frame per capture; a fixed threshold gives every
  // large block its own mapping, returned on free.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  std::vector<std::string> args(argv, argv + argc);
  const int code = vexlo::app::program_entry(args);
#if defined(__SANITIZE_ADDRESS__)
  // Sanitizer builds, when asked: the program has freed what it built, so
  // whatever is still held now is reported (the exit below skips the
  // sanitizer's own check).
  if (const char* check = std::getenv("VEXLO_LEAK_CHECK_AT_EXIT"); check && std::string_view(check) == "1")
    __lsan_do_recoverable_leak_check();
#endif
  // When asked (by the same switch): no thread of ours is left, each was
  // stopped and joined.
  if (const char* check = std::getenv("VEXLO_LEAK_CHECK_AT_EXIT"); check && std::string_view(check) == "1")
    for (const std::string& name : vexlo::running_owned_threads())
      std::fprintf(stderr, "owned thread still running at exit: %s\n", name.c_str());
  // The process ends here and now: static destructors must not race the
  // threads of the libraries that may still be running.
  std::fflush(nullptr);
  std::_Exit(code);
}
