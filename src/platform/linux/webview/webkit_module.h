#pragma once
// The WebKitGTK host lives in a module of its own, carried inside the program
// and opened the first time a web view host is made. WebKitGTK, JavaScriptCore
// and libsoup bring about eighty libraries whose symbols the loader would
// otherwise bind at every start of the program, its export worker and the
// developer's tool, though most of those starts never show a page. Carried
// inside, the module is always the program's own build, also where the
// program is one file copied alone or replaced by an update. It holds a
// private copy of the core it uses; the program and the module share only
// these types.

#include <cstddef>
#include <memory>
#include <span>

#include "vexlo/platform/main_loop.h"
#include "vexlo/platform/webview.h"

namespace vexlo::platform {

inline constexpr const char* kWebkitModuleEntry = "vexlo_start_webkit_host";

// What the program gives the module to start a host with (GTK started and
// the loop bound to the calling thread), and what it hands back.
struct WebkitHostStart {
  WebviewHostOptions options;
  MainLoop* loop = nullptr;  // the desktop main loop every window call runs on
  bool gpu_render_node = false;
  std::unique_ptr<WebviewHost> host;  // null on failure
  Error error;                        // why there is no host
};

using WebkitHostEntry = void(WebkitHostStart&);

// The module's file, as built.
std::span<const std::byte> webkit_module_image();

}  // namespace vexlo::platform

extern "C" vexlo::platform::WebkitHostEntry vexlo_start_webkit_host;
