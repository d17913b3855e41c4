#pragma once
// The HTML template renderer: the files a page is served from, the script
// injected before the page's own, and the browser session that loads the
// page and captures its frames.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/nle/motion/parameters.h"
#include "vexlo/nle/motion/render_error.h"
#include "vexlo/platform/headless_browser.h"

namespace vexlo::nle::motion {

// ---- Files of one render ---------------------------------------------------

struct MotionAssetFile {
  std::string name;  // relative to the render folder, "/"-separated
  std::filesystem::path source;
  std::array<std::uint8_t, 32> sha256{};
};

struct MotionRenderAssets {
  std::vector<MotionAssetFile> template_files, font_files, runtime_files, media_files;
  std::string params_json;  // canonical
};

struct MotionAssetSources {
  std::filesystem::path template_folder;
  std::optional<std::filesystem::path> fonts_folder, runtime_folder;
  std::vector<MotionImageAsset> media;
  std::string params_json;
};

// Lists and hashes every file: the template tree, the shared fonts (top
// level) and runtime (tree), and the request's images.
Result<MotionRenderAssets> collect_render_assets(const MotionAssetSources& sources);
// Copies them into `folder`, refusing a file whose content changed since it
// was collected; the top-level index.html gets the page policy.
Result<bool> write_render_folder(const MotionRenderAssets& assets, const std::filesystem::path& folder);
// The page policy's meta tag after the first head tag (else html, else
// doctype, else at the start).
std::string insert_page_policy(const std::string& page);
// Canonical parameter text: an object, compact, keys in byte order.
Result<std::string> canonical_params_json(const std::string& params_json);
// 64 lower-case hex digits naming what the render produces.
std::string compute_render_hash(const MotionRenderAssets& assets, std::uint32_t width, std::uint32_t height,
                                std::uint32_t fps_numerator, std::uint32_t fps_denominator,
                                std::optional<std::uint32_t> frame_count);

// ---- The page script -------------------------------------------------------

std::string build_injected_script(const std::string& params_json, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t fps_numerator, std::uint32_t fps_denominator,
                                  std::optional<std::uint32_t> frame_count);

// ---- The browser session ---------------------------------------------------

enum class CaptureMode { Auto, DrawElement, Screenshot };

struct TemplateLoadInfo {
  std::optional<double> fps, width, height;
  std::optional<std::uint32_t> duration_frames;
  CaptureMode capture = CaptureMode::Screenshot;  // DrawElement or Screenshot
};

using StopCheck = std::function<bool()>;

struct HtmlSessionOptions {
  std::string browser_program;  // empty: the system's
  std::filesystem::path profile_folder;
  std::uint32_t width = 0, height = 0;
  std::chrono::milliseconds op_timeout{10000};
  std::chrono::milliseconds startup_timeout{30000};
  // Tests only: the page policy is not enforced, so that the request filter
  // behind it can be seen refusing on its own.
  bool bypass_page_policy = false;
};

// One browser with one page of the render size. Every page request is
// answered from the folder of the last load under the reserved host; any
// other request is refused.
class HtmlRenderSession {
 public:
  static Result<std::unique_ptr<HtmlRenderSession>> start(const HtmlSessionOptions& options,
                                                          const StopCheck& stop);
  virtual ~HtmlRenderSession() = default;
  virtual Result<TemplateLoadInfo> load(const std::filesystem::path& folder, const std::string& script,
                                        CaptureMode mode, const StopCheck& stop) = 0;
  // The frame as the browser's PNG bytes.
  virtual Result<std::string> frame(std::uint32_t index, const StopCheck& stop) = 0;
  virtual Result<std::uint32_t> paint_timeouts(const StopCheck& stop) = 0;
  // A page expression, awaited, by value.
  virtual Result<json::Value> evaluate(const std::string& expression, const StopCheck& stop) = 0;
  virtual CaptureMode capture() const = 0;
  virtual std::uint32_t width() const = 0;
  virtual std::uint32_t height() const = 0;
  virtual int browser_pid() const = 0;
  // The browser's own name and version ("HeadlessChrome/…"); empty when it
  // did not say.
  virtual const std::string& browser_version() const = 0;
};

// A page exception (the reply's exceptionDetails): the template's fault
// when its text carries the contract marker, else a capture failure.
Error page_exception(const json::Value& details);
// A DevTools call the browser answered with its error object (compact
// JSON): "{method}: 0x{code:08X} {message} {reply}", the reply cut.
Error devtools_call_failure(std::string_view method, const std::string& error_json);

// "https://vexlo-motion.invalid/": the page's origin.
inline constexpr const char* kMotionHost = "vexlo-motion.invalid";

}  // namespace vexlo::nle::motion
