// The web engine module's file, assembled into the program as it was built.
#include "webkit_module.h"

asm(".section .rodata.vexlo_webkit_module,\"a\"\n"
    ".balign 64\n"
    "vexlo_webkit_module_begin:\n"
    ".incbin \"" VEXLO_WEBKIT_MODULE_FILE "\"\n"
    "vexlo_webkit_module_end:\n"
    ".previous\n");

extern "C" const std::byte vexlo_webkit_module_begin[];
extern "C" const std::byte vexlo_webkit_module_end[];

namespace vexlo::platform {

std::span<const std::byte> webkit_module_image() {
  return {vexlo_webkit_module_begin, vexlo_webkit_module_end};
}

}  // namespace vexlo::platform
