#pragma once
// A finished screenshot as the overlay page sends it (a data URL), its
// checks, the file it becomes in the screenshot folder and the clipboard.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/image_codec/image_codec.h"
#include "vexlo/core/json.h"
#include "vexlo/core/localized.h"
#include "vexlo/core/result.h"
#include "vexlo/core/time_format.h"

namespace vexlo::settings {
struct Settings;
}

namespace vexlo::capture {

inline constexpr const char* kCaptureMessage = "CAPTURE_MESSAGE";

struct ScreenshotSubmission {
  std::string dataUrl;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
Status read_json(const json::Node& node, ScreenshotSubmission& out);

struct DecodedCapture {
  RgbaImage image;
  std::string file_bytes;
  std::string extension;  // "png", "jpg" or "webp"
};

// The page's data URL checked and decoded: media type, strict Base64, the
// image itself, and its size against the selected area. Failures are the
// user's localized messages.
Result<DecodedCapture> decode_capture_data_url(const ScreenshotSubmission& submission, Language language);

struct EncodedCapture {
  std::string bytes;
  std::string extension;
};
// "jpeg" composites onto white and encodes at `quality`; "webp" is lossless;
// anything else is a fast PNG.
Result<EncodedCapture> encode_capture_image(const RgbaImage& image, std::string_view format, int quality);

struct ScreenshotResult {
  std::optional<std::string> savedPath;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t bytes = 0;
  std::uint64_t groupItems = 0;
  // Not part of the reply: the clipboard refused the image although the
  // file was saved. The completion reports it with the saved file.
  std::optional<std::string> copyFailure;
};
std::string write_screenshot_result_json(const ScreenshotResult& result);

// "Vexlo_" and the local time "%Y-%m-%d_%H-%M-%S-%3f".
std::string screenshot_file_stem(SystemTime time);

// The screenshot folder the settings name: `screenshotDirectory` trimmed,
// else the user's Pictures folder (XDG) joined with "Vexlo".
Result<std::filesystem::path> resolve_screenshot_directory(const settings::Settings& settings);

// Writes `bytes` as a new file "<stem>.<ext>" in `folder` (created with its
// parents), durably: written to a temporary sibling, flushed, then given its
// name without ever replacing a file. A name already taken (two captures in
// one millisecond) gets " (2)", " (3)", ... before the extension.
Result<std::filesystem::path> save_screenshot_file(const std::filesystem::path& folder, std::string_view stem,
                                                   std::string_view extension, std::string_view bytes,
                                                   Language language);

using ImageClipboard = std::function<Status(const RgbaImage&)>;

// The plain screenshot: onto the clipboard and/or into the screenshot
// folder, as the settings say. The file keeps the bytes the page sent. A
// failed clipboard copy does not lose the capture: the file is still
// written and the result carries the copy's failure text.
Result<ScreenshotResult> save_or_copy_screenshot(const settings::Settings& settings,
                                                 const ScreenshotSubmission& submission,
                                                 const ImageClipboard& clipboard, SystemTime now);

// The file extension that the file's own bytes call for: "png", "jpg",
// "webp", or none.
std::optional<std::string> extension_from_content(std::string_view bytes);

}  // namespace vexlo::capture
