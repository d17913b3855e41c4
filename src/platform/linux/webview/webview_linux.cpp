// Pages are shown by WebKitGTK here; no other web view backend is built. The
// host itself is in the web engine module, opened from the program's own
// copy of it the first time a host is made, so a start that shows no page
// loads no WebKit.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "../toolkit_start_gtk.h"
#include "webkit_module.h"

namespace vexlo::platform {
namespace {

#ifndef VEXLO_WEBKIT_LINKED
bool write_all(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
  return true;
}

// The module is given to the loader as an anonymous file in memory: nothing
// is left on disk, and no other build's module can be found in its place.
Result<WebkitHostEntry*> open_webkit_module() {
  const int fd = ::memfd_create("vexlo-webkit", MFD_CLOEXEC);
  if (fd < 0) return make_error("WEBVIEW_ENGINE_UNAVAILABLE", "no memory file for the web engine module");
  void* handle = nullptr;
  if (write_all(fd, webkit_module_image()))
    handle = ::dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
  const char* why = handle ? nullptr : ::dlerror();
  ::close(fd);  // the loader keeps its own mapping
  if (!handle) return make_error("WEBVIEW_ENGINE_UNAVAILABLE", std::string("the web engine module did not open: ") +
                                                                   (why ? why : "it could not be written"));
  auto* entry = reinterpret_cast<WebkitHostEntry*>(::dlsym(handle, kWebkitModuleEntry));
  if (!entry) return make_error("WEBVIEW_ENGINE_UNAVAILABLE", "the web engine module has no entry");
  return entry;
}

#endif

// Opened once and kept for the program's life: its windows and their
// callbacks may outlive any one host.
const Result<WebkitHostEntry*>& webkit_module() {
#ifdef VEXLO_WEBKIT_LINKED
  // The sanitizers' builds link the host into the program.
  static const Result<WebkitHostEntry*> entry = &vexlo_start_webkit_host;
#else
  static const Result<WebkitHostEntry*> entry = open_webkit_module();
#endif
  return entry;
}

}  // namespace

Result<std::unique_ptr<WebviewHost>> create_webview_host(WebviewHostOptions options) {
  // The engine's libraries are loaded before the display is opened, so the
  // GL libraries the display's start probes stay loaded with them.
  const Result<WebkitHostEntry*>& entry = webkit_module();
  VX_TRY(entry);
  if (!start_gtk()) return make_error("DISPLAY_UNAVAILABLE", "cannot open the display for the web view windows");
  bind_desktop_main_loop_to_this_thread();
  WebkitHostStart start;
  start.options = std::move(options);
  start.loop = &desktop_main_loop();
  start.gpu_render_node = has_gpu_render_node();
  (*entry.value())(start);
  if (!start.host) return start.error;
  return std::move(start.host);
}

bool has_gpu_render_node(const std::filesystem::path& folder) {
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

}  // namespace vexlo::platform
