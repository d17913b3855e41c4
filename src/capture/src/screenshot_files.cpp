/*
 * Turns a capture submitted as a data URL into a clipboard copy, a saved file or both, and writes
 * the outcome as JSON. save_or_copy_screenshot drives the work: the capture is decoded and checked
 * first, then the pixels go to the clipboard, then the submitted bytes go to disk without being
 * encoded again. A file is written in full under a temporary name and only then published under
 * its final one, never over an existing file. The folder choice is shared with the recent list
 * through resolve_recent_folders. encode_capture_image stands apart from this path and makes new
 * file bytes from pixels.
 */
#include "vexlo/capture/screenshot_files.h"

#include <unistd.h>

#include <algorithm>

#include "vexlo/core/durable_write.h"
#include "vexlo/core/file_at.h"
#include "vexlo/core/file_publish.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/text.h"
#include "vexlo/settings/settings_document.h"
#include "vexlo/settings/settings_files.h"

namespace vexlo::capture {
namespace {

// Each text is listed in Russian, Ukrainian and English, in that order.
constexpr LocalizedText kInvalidData{"Некорректные данные снимка", "Некоректні дані знімка", "Invalid capture data"};
constexpr LocalizedText kUnsupportedFormat{"Неподдерживаемый формат снимка", "Непідтримуваний формат знімка",
                                           "Unsupported capture format"};
constexpr LocalizedText kCannotDecode{"Не удалось декодировать снимок", "Не вдалося декодувати знімок",
                                      "Could not decode the capture"};
constexpr LocalizedText kCannotOpen{"Не удалось открыть готовый снимок", "Не вдалося відкрити готовий знімок",
                                    "Could not open the finished capture"};
constexpr LocalizedText kSizeMismatch{"Размер готового снимка не совпадает с выбранной областью",
                                      "Розмір готового знімка не збігається з вибраною областю",
                                      "The finished capture size does not match the selected area"};
constexpr LocalizedText kCannotCopy{"Не удалось скопировать снимок", "Не вдалося скопіювати знімок",
                                    "Could not copy the capture"};
constexpr LocalizedText kCannotCreateFolder{"Не удалось создать папку", "Не вдалося створити папку",
                                            "Could not create folder"};
constexpr LocalizedText kCannotSave{"Не удалось сохранить", "Не вдалося зберегти", "Could not save"};
// Not an error by itself: it is added to a save error when the copy had worked.
constexpr LocalizedText kStillOnClipboard{"Снимок скопирован в буфер обмена", "Знімок скопійовано в буфер обміну",
                                          "The capture is on the clipboard"};

// Bound on " (n)" suffixes; far beyond what captures in one millisecond reach.
constexpr int kMaxNameSuffix = 1000;

// The text is shown wording already put together, so callers below extend error.message instead of
// building a new error.
Error message(std::string text) { return make_error(kCaptureMessage, std::move(text)); }

std::string with_detail(const LocalizedText& words, Language language, std::string_view detail) {
  std::string text(words.in(language));
  text += ": ";
  text += detail;
  return text;
}

// Gives, for example, "Could not save /shots/a.png: " followed by the detail.
std::string path_failure(const LocalizedText& words, Language language, const std::filesystem::path& path,
                         std::string_view detail) {
  std::string text(words.in(language));
  text += ' ';
  text += path.string();
  text += ": ";
  text += detail;
  return text;
}

}  // namespace

// The width and height are only the sender's claim; decode_capture_data_url holds them against the
// decoded image.
Status read_json(const json::Node& node, ScreenshotSubmission& out) {
  return json::RecordReader("ScreenshotSubmission")
      .required("dataUrl", out.dataUrl)
      .required("width", out.width)
      .required("height", out.height)
      .read(node);
}

// The size tests come first so that no index runs past short input. The JPEG bytes are compared as
// unsigned because a signed char holding 0xFF would read as -1. For WebP both tags are needed,
// since other formats also start with RIFF; the four bytes between them are the length and are
// skipped.
std::optional<std::string> extension_from_content(std::string_view bytes) {
  if (bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return "png";
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8 &&
      static_cast<unsigned char>(bytes[2]) == 0xFF)
    return "jpg";
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") return "webp";
  return std::nullopt;
}

// In "data:image/png;base64,AAAA" the comma is at index 21: the part before it must name a
// supported type, and the part after it is the base64 text. A failure at any step returns before
// the clipboard or the disk is touched.
Result<DecodedCapture> decode_capture_data_url(const ScreenshotSubmission& submission, Language language) {
  const std::string_view url = submission.dataUrl;
  const std::size_t comma = url.find(',');
  if (comma == std::string_view::npos) return message(std::string(kInvalidData.in(language)));
  const std::string_view header = url.substr(0, comma);
  DecodedCapture out;
  if (header.find("image/jpeg") != std::string_view::npos) out.extension = "jpg";
  else if (header.find("image/webp") != std::string_view::npos) out.extension = "webp";
  else if (header.find("image/png") != std::string_view::npos) out.extension = "png";
  else return message(std::string(kUnsupportedFormat.in(language)));
  auto bytes = decode_base64_strict(url.substr(comma + 1));
  if (!bytes) return message(with_detail(kCannotDecode, language, bytes.error().message));
  out.file_bytes = std::move(bytes).value();
  // Decoding proves that the bytes open as a picture and also yields the pixels the clipboard
  // needs.
  auto image = decode_image(out.file_bytes);
  if (!image) return message(with_detail(kCannotOpen, language, image.error().message));
  out.image = std::move(image).value();
  // The match is exact: 801x600 decoded against 800x600 submitted is refused.
  if (out.image.width != submission.width || out.image.height != submission.height)
    return message(std::string(kSizeMismatch.in(language)));
  // The saved file is named after what it is, not after what the header
  // claimed: a JPEG announced as PNG still ends in ".jpg".
  if (auto actual = extension_from_content(out.file_bytes)) out.extension = *actual;
  return out;
}

// Any format other than "jpeg" or "webp" gives PNG. The quality counts for JPEG only and is
// brought into 1 to 100.
Result<EncodedCapture> encode_capture_image(const RgbaImage& image, std::string_view format, int quality) {
  EncodedCapture out;
  if (format == "jpeg") {
    // The width is widened before multiplying so that the product is not computed in 32 bits.
    std::vector<std::uint8_t> rgb(std::size_t{image.width} * image.height * 3);
    const std::uint8_t* s = image.pixels.data();
    for (std::size_t i = 0, n = std::size_t{image.width} * image.height; i < n; ++i) {
      const unsigned a = s[i * 4 + 3];
      // JPEG has no alpha, so each pixel is blended over white: colour 100 with alpha 128 gives
      // (127 * 255 + 100 * 128) / 255 = 177. Alpha 0 gives 255 and alpha 255 keeps the colour.
      for (int k = 0; k < 3; ++k)
        rgb[i * 3 + k] = static_cast<std::uint8_t>(((255 - a) * 255 + s[i * 4 + k] * a) / 255);
    }
    VX_ASSIGN_OR_RETURN(out.bytes, encode_jpeg_rgb(rgb.data(), image.width, image.height, std::clamp(quality, 1, 100)));
    out.extension = "jpg";
  } else if (format == "webp") {
    VX_ASSIGN_OR_RETURN(out.bytes, encode_webp_lossless(image.pixels.data(), image.width, image.height));
    out.extension = "webp";
  } else {
    VX_ASSIGN_OR_RETURN(out.bytes, encode_png(image.pixels.data(), image.width, image.height));
    out.extension = "png";
  }
  return out;
}

// savedPath is always present and is null when nothing was saved. A copyFailure in the result is
// not part of this text.
std::string write_screenshot_result_json(const ScreenshotResult& result) {
  json::Writer w;
  w.begin_object().key("savedPath");
  if (result.savedPath) w.string(*result.savedPath);
  else w.null();
  w.member("width", result.width)
      .member("height", result.height)
      .member("bytes", result.bytes)
      .member("groupItems", result.groupItems)
      .end_object();
  return w.take();
}

// Captures with the same time stamp share a stem; save_screenshot_file tells them apart by a
// suffix.
std::string screenshot_file_stem(SystemTime time) { return "Vexlo_" + format_local_file_stamp(time); }

// A setting of nothing but whitespace counts as unset and falls back to "Vexlo" in the Pictures
// folder. Nothing is created here; save_screenshot_file does that.
Result<std::filesystem::path> resolve_screenshot_directory(const settings::Settings& settings) {
  const std::string_view configured = trim_unicode_whitespace(settings.screenshotDirectory);
  if (!configured.empty()) return std::filesystem::path(std::string(configured));
  auto pictures = settings::pictures_dir();
  if (!pictures) return message("the Pictures folder cannot be determined");
  return *pictures / "Vexlo";
}

Result<std::filesystem::path> save_screenshot_file(const std::filesystem::path& folder, std::string_view stem,
                                                   std::string_view extension, std::string_view bytes,
                                                   Language language) {
  auto dir = fs::create_dirs_and_open(folder);
  if (!dir) return message(path_failure(kCannotCreateFolder, language, folder, dir.error().message));
  // The process id and the sequence number keep apart the temporary names of parallel saves, in
  // this process or another.
  const std::string temp = durable_temp_name(static_cast<std::uint64_t>(::getpid()), durable_write_sequence().take_wrapping());
  const std::filesystem::path first = folder / (std::string(stem) + "." + std::string(extension));
  // Names the first choice of path, even when the failure came at a later suffix.
  auto fail = [&](std::string_view detail) { return message(path_failure(kCannotSave, language, first, detail)); };
  {
    // A picture the user asked to save gets the umask's mode, as any other
    // program's saved file would.
    auto fd = fs::create_new_at(dir->get(), temp);
    if (!fd) return fail(fd.error().message);
    Status written = fs::write_all(fd->get(), bytes);
    // The data is flushed before publishing, so the final name does not appear ahead of its
    // contents. A failed write skips the flush and keeps its own error.
    if (written.ok()) written = fs::sync_fd(fd->get());
    if (!written.ok()) {
      (void)fs::unlink_at(dir->get(), temp);
      return fail(written.error().message);
    }
  }
  // The first round tries the bare stem, the second "stem (2)", and so on up to "stem (1000)". The
  // temporary file stays in place between rounds, so the data is written once.
  for (int n = 1; n <= kMaxNameSuffix; ++n) {
    std::string name(stem);
    if (n > 1) name += " (" + std::to_string(n) + ")";
    name += ".";
    name += extension;
    // A taken name is found by the publish itself refusing it. Checking beforehand would leave a
    // gap in which another process could create the file.
    Status published = fs::publish_no_replace_at(dir->get(), temp, dir->get(), name);
    if (published.ok() || fs::is_published_failure(published.error())) {
      // An unflushed folder still holds the file under its name; the next
      // flush of the folder makes it durable, and the capture is not lost.
      return folder / name;
    }
    // Only a taken name is worth another round; any other error ends the save and removes the
    // temporary file.
    if (published.error().code != io::kAlreadyExists) {
      (void)fs::unlink_at(dir->get(), temp);
      return fail(published.error().message);
    }
  }
  (void)fs::unlink_at(dir->get(), temp);
  return fail("every name is taken");
}

// The copy comes before the save, and its failure does not prevent the save. With both settings
// off the capture is still decoded and checked, and the result carries only its dimensions and
// size.
Result<ScreenshotResult> save_or_copy_screenshot(const settings::Settings& settings,
                                                 const ScreenshotSubmission& submission,
                                                 const ImageClipboard& clipboard, SystemTime now) {
  const Language language = resolve_interface_language(settings.interfaceLanguage);
  VX_ASSIGN_OR_RETURN(DecodedCapture decoded, decode_capture_data_url(submission, language));
  ScreenshotResult result;
  result.width = decoded.image.width;
  result.height = decoded.image.height;
  result.bytes = decoded.file_bytes.size();
  std::optional<std::string> copy_failure;
  if (settings.screenshotCopy) {
    if (Status copied = clipboard(decoded.image); !copied.ok())
      copy_failure = with_detail(kCannotCopy, language, copied.error().message);
  }
  if (settings.screenshotSave) {
    // A save that fails after a good copy says so: the capture is not lost.
    auto unsaved = [&](Error error) {
      // Added only if a copy was asked for and worked; otherwise the text would be untrue.
      if (settings.screenshotCopy && !copy_failure) error.message += ". " + std::string(kStillOnClipboard.in(language));
      return error;
    };
    auto folder = resolve_screenshot_directory(settings);
    if (!folder) return unsaved(folder.error());
    // The extension is the one decoding settled on from the content, so name and bytes agree.
    auto saved = save_screenshot_file(*folder, screenshot_file_stem(now), decoded.extension, decoded.file_bytes, language);
    if (!saved) {
      // Both failed: the copy's text first, since it happened first.
      if (copy_failure) return message(*copy_failure + "; " + saved.error().message);
      return unsaved(saved.error());
    }
    result.savedPath = saved->string();
  }
  // A failed copy is an error only when there is no file either, which here means saving was off,
  // since failed saves have already returned. With a file saved the call succeeds and the copy's
  // text travels in copyFailure.
  if (copy_failure) {
    if (!result.savedPath) return message(*copy_failure);
    result.copyFailure = std::move(copy_failure);
  }
  return result;
}

}  // namespace vexlo::capture
