#include "preview_text.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

#include "json_read.h"
#include "vexlo/nle/export/plan/export_plan.h"
#include "vexlo/nle/resources/builtin_fonts.h"
#include "vexlo/nle/subtitles/telemetry_ass.h"

namespace vexlo::nle {

using namespace jsonread;

namespace {

Error text_error(std::string message) { return make_error("NLE_PREVIEW_TEXT", std::move(message)); }

// As the subtitle file picks its text overlays: an enabled custom effect
// whose role is "textOverlay".
bool draws_text_overlay(const json::Value& clip) {
  for (const json::Value& e : array_or_empty(member(clip, "effects")))
    if (is_true(member(e, "enabled")) && text_is(member(e, "kind"), "custom") &&
        text_is(path(&e, "parameters", "role"), "textOverlay"))
      return true;
  return false;
}

bool laid_normally(const json::Value& clip) {
  const std::string* mode = as_text(member(clip, "blendMode"));
  return mode == nullptr || *mode == "normal";
}

// A font of the application's library, named by its id ("font:" and the
// digest of its bytes), as the export links it into its own font folder.
bool names_library_font(const json::Value& clip) {
  for (const json::Value& e : array_or_empty(member(clip, "effects"))) {
    const std::string* family = as_text(path(&e, "parameters", "fontFamily"));
    if (family && family->size() == 69 && family->starts_with("font:") &&
        text_is(path(&e, "parameters", "role"), "textOverlay"))
      return true;
  }
  return false;
}

Status check_fonts(const json::Value& document) {
  const json::Value* tracks = member(document, "tracks");
  if (tracks == nullptr || !tracks->is_object()) return {};
  for (const auto& [key, track] : tracks->items()) {
    if (!text_is(member(track, "kind"), "overlay")) continue;
    for (const json::Value& clip : array_or_empty(member(track, "clips")))
      if (draws_text_overlay(clip) && names_library_font(clip))
        return text_error("the preview does not draw text in a font of the library yet (the export does)");
  }
  return {};
}

// The subtitle filter reads its file once, when it is made: the file is
// gone again before the first frame.
class ScratchFile {
 public:
  ScratchFile() {
    static std::atomic<std::uint64_t> made{0};
    path_ = std::filesystem::temp_directory_path() /
            ("vexlo-preview-text-" + std::to_string(::getpid()) + "-" + std::to_string(++made) + ".ass");
  }
  ~ScratchFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

json::Value without_text_overlays(const json::Value& document) {
  json::Value copy = document;
  json::Value* tracks = copy.is_object() && copy.contains("tracks") ? &copy["tracks"] : nullptr;
  if (tracks == nullptr || !tracks->is_object()) return copy;
  for (auto& [key, track] : tracks->items()) {
    if (!track.is_object() || !text_is(member(track, "kind"), "overlay")) continue;
    if (!track.contains("clips") || !track["clips"].is_array()) continue;
    json::Value kept = json::Value::array();
    for (const json::Value& clip : track["clips"])
      if (!draws_text_overlay(clip) || !laid_normally(clip)) kept.push_back(clip);
    track["clips"] = std::move(kept);
  }
  return copy;
}

Result<std::unique_ptr<platform::BgraFrameFilter>> open_preview_text(const json::Value& document,
                                                                     std::string_view sequence_id,
                                                                     std::uint32_t width, std::uint32_t height) {
  VX_TRY(check_fonts(document));
  auto lines = text_overlay_ass(document, sequence_id);
  if (!lines.ok()) return text_error(lines.error().message);
  if (!lines->has_value()) return std::unique_ptr<platform::BgraFrameFilter>();
  ScratchFile file;
  {
    std::ofstream out(file.path(), std::ios::binary | std::ios::trunc);
    out << **lines;
    if (!out.flush()) return text_error("the preview's text overlays could not be written");
  }
  const std::optional<std::filesystem::path> fonts = builtin_fonts_dir();
  const std::string chain =
      subtitle_filter(file.path().string(), fonts ? std::optional<std::string>(fonts->string()) : std::nullopt);
  auto filter = platform::BgraFrameFilter::create(chain, width, height);
  if (!filter.ok()) return text_error("the preview's text overlays: " + filter.error().message);
  return std::move(filter).value();
}

}  // namespace vexlo::nle
