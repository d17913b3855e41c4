#pragma once
// Windows that show web pages (WebKitGTK on Linux): custom URI schemes that
// the program answers, a script message channel from the pages, script
// evaluation in a page, and the main loop that every window call runs on.
// Every page of the program shares one web content process.
//
// Threads: `create_window`, `run` and the handlers run on the main thread;
// `eval_script`, `quit`, `window_labels`, the main loop and responders may
// be called from any thread (they post to the main thread).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/platform/main_loop.h"

namespace vexlo::platform {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A request of a page to one of the program's URI schemes.
struct WebRequest {
  std::string url;
  std::string method;
  HeaderList headers;
  std::string body;
  std::string window_label;  // empty when the request came from no window of ours
  std::string page_url;      // address of the requesting page
};

struct WebResponse {
  int status = 200;
  std::string content_type;
  HeaderList headers;
  std::string body;
};

// Answers one request exactly once, from any thread.
using Responder = std::function<void(WebResponse)>;
using SchemeHandler = std::function<void(WebRequest, Responder)>;

// A text that a page posted with window.webkit.messageHandlers.vexlo.postMessage.
struct PageMessage {
  std::string window_label;
  std::string page_url;
  std::string text;
};

// Files dropped from the desktop on a window that takes file drops: their
// paths and the drop point in the window's coordinates.
struct FileDrop {
  std::string window_label;
  std::vector<std::string> paths;
  double x = 0, y = 0;
};

struct RgbaImage {
  const std::uint8_t* pixels = nullptr;  // width * height * 4 bytes, kept alive by the caller
  int width = 0, height = 0;
};

struct WebviewWindowOptions {
  std::string label;
  std::string url;
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  bool center = false;
  // Sized and placed inside the work area of the monitor it opens on, its
  // frame included (a large window on a small screen).
  bool inside_work_area = false;
  bool visible = false;
  bool focus = true;
  bool decorations = true;
  bool resizable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool transparent = false;
  std::optional<RgbaImage> icon;
  // Run at the start of every document of this window, before page scripts.
  std::vector<std::string> init_scripts;
  // The web view is built and its page loaded when the window is first
  // shown: a window that may never appear costs no page until then. Windows
  // that must appear at once (the capture overlay) keep theirs ready.
  bool defer_page = false;
  // Painted without the GPU compositor: for pages of a few full-screen
  // canvases that must appear at once, the compositor's first frame and its
  // buffers cost more than they give.
  bool software_rendering = false;
  // Painted without the GPU compositor where the machine has no GPU: there
  // the compositor's GL is a software rasteriser, which costs a page that
  // redraws often (the editor's preview) more than painting it directly.
  // A transparent window keeps the compositor all the same: painted
  // directly, a see-through page's repaints are laid over what they replace
  // (a translucent panel thickens with each one, a changed text keeps the
  // old one showing under it).
  bool software_rendering_without_gpu = false;
  // A drag of files (text/uri-list) is taken by the window before the page
  // sees it and handed to the host's `on_file_drop`.
  bool take_file_drops = false;
};

// What the host tells the program about its pages and windows, on the
// main thread.
class WebviewEvents {
 public:
  virtual ~WebviewEvents() = default;
  virtual void on_message(PageMessage message) = 0;
  // The window was destroyed and has left the host.
  virtual void on_window_closed(std::string_view label) = 0;
  // Whether the windows made with `take_file_drops` take them; where the
  // program takes none, every drag is left to the page.
  virtual bool takes_file_drops() const = 0;
  virtual void on_file_drop(FileDrop drop) = 0;
};

// Events that nobody hears: messages and closed windows go unnoticed, and
// no window takes a file drop.
class UnbuiltWebviewEvents : public WebviewEvents {
 public:
  void on_message(PageMessage) override {}
  void on_window_closed(std::string_view) override {}
  bool takes_file_drops() const override { return false; }
  void on_file_drop(FileDrop) override {}
};

struct WebviewHostOptions {
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
  // Schemes whose pages may load each other's resources with CORS.
  std::vector<std::string> cors_schemes;
  std::shared_ptr<WebviewEvents> events = std::make_shared<UnbuiltWebviewEvents>();
  std::optional<RgbaImage> default_icon;
  // The folder of our web process extension, through which large reply
  // bodies of the pages' calls go as shared memory; empty: every body goes
  // through its URI scheme.
  std::string web_extension_folder;
  bool software_rendering = false;  // for displays without GL (Xvfb)
};

// The web engine environment a window's pages run in. `identity` tells two
// environments apart and is never used otherwise.
struct WebEnvironment {
  std::string data_folder;  // the website data folder, absolute
  std::uintptr_t identity = 0;
};

class WebviewHost {
 public:
  virtual ~WebviewHost() = default;
  virtual Status create_window(const WebviewWindowOptions& options) = 0;
  virtual Status show_window(std::string_view label) = 0;
  virtual Status hide_window(std::string_view label) = 0;
  virtual Status close_window(std::string_view label) = 0;
  virtual void eval_script(std::string_view label, std::string script) = 0;
  // Builds now the page of a window made with `defer_page` that has not been
  // shown yet; nothing when its page exists. Main thread.
  virtual Status load_page(std::string_view label) {
    (void)label;
    return {};
  }
  // The environment of the window's pages (a window whose page is not built
  // yet gets the host's, which its page will use). Main thread.
  virtual Result<WebEnvironment> web_environment(std::string_view label) {
    return make_error("WEBVIEW_ENVIRONMENT_UNAVAILABLE", "no web environment for " + std::string(label));
  }
  // After `run` has returned: every window destroyed and the loop's queue
  // dispatched until `ended` says the pages' processes have gone (at most
  // about two seconds), so what the pages stored last is handed on before
  // the engine's helpers end. Main thread.
  virtual void end_pages(const std::function<bool()>& ended) { (void)ended; }
  // The loop that `run` iterates.
  virtual MainLoop& main_loop() = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual void run() = 0;
  virtual void quit() = 0;
};

// Fails when there is no display or the toolkit cannot start. Its loop is
// `desktop_main_loop()`, bound to the calling thread.
Result<std::unique_ptr<WebviewHost>> create_webview_host(WebviewHostOptions options);

// Whether `folder` (the kernel's DRM device folder) holds a GPU render
// node: without one, GL is drawn by the CPU.
bool has_gpu_render_node(const std::filesystem::path& folder = "/dev/dri");

}  // namespace vexlo::platform
