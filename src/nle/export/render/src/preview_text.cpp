/*
 * Splits a document in two for the preview. One half is a copy with the text overlay clips taken
 * out, for the compositor; the other is those clips' subtitle lines, turned into a frame filter.
 * `drawn_beneath_text` builds on `without_text_overlays` and prunes what that leaves unused.
 * `PreviewTextFilters::open` plans the lines first, then looks among its kept filters, and only
 * then links fonts and writes a scratch file for a new one. Both lie on disk only while the filter
 * is made.
 */
#include "preview_text.h"

#include <set>
#include <string>
#include <vector>

#include "preview_scratch.h"
#include "vexlo/nle/export/plan/export_plan.h"
#include "vexlo/nle/document/lenient_records.h"
#include "vexlo/nle/document/lenient_route_records.h"
#include "vexlo/nle/document/rules.h"
#include "vexlo/nle/document/working_copy.h"

namespace vexlo::nle::export_render {

using vexlo::nle::burned_subtitles::text_overlay_ass;
using vexlo::nle::export_plan::subtitle_filter;


namespace {

Error text_error(std::string message) { return make_error("NLE_PREVIEW_TEXT", std::move(message)); }

bool draws_text_overlay(const json::Value& clip) {
  return first_enabled_custom_role(lenient_clip_effects(clip), "textOverlay") != nullptr;
}

// A clip with no blend mode of its own counts as normal.
bool laid_normally(const json::Value& clip) { return lenient_blend_mode(clip).value_or("normal") == "normal"; }

}  // namespace

json::Value without_text_overlays(const json::Value& document) {
  json::Value copy = document;
  // The tracks point into `copy`, so what is written through them is what gets returned. A
  // document whose tracks cannot be read comes back whole.
  for (const EditableTrack& track : editable_tracks(copy).value_or(std::vector<EditableTrack>{})) {
    if (track.settings.kind != "overlay") continue;
    json::Value kept = json::Value::array();
    for (const json::Value& clip : *track.clips)
      if (!draws_text_overlay(clip) || !laid_normally(clip)) kept.push_back(clip);
    *track.clips = std::move(kept);
  }
  return copy;
}

// Works on a copy in order: clips first, then tracks, the sequences' lists of them, and assets.
// Each step rests on what the one before left.
json::Value drawn_beneath_text(const json::Value& document) {
  json::Value drawn = without_text_overlays(document);
  std::set<std::string> shown, emptied;
  if (drawn.contains("tracks") && drawn["tracks"].is_object())
    for (auto& [id, track] : drawn["tracks"].items()) {
      if (!track.is_object()) continue;
      // A track with no "clips" reads as an empty list, so an overlay track that never had any is
      // dropped like one just emptied.
      const json::Value clips = track.value("clips", json::Value::array());
      if (track.value("kind", "") == "overlay" && clips.is_array() && clips.empty()) emptied.insert(id);
      if (clips.is_array())
        for (const json::Value& clip : clips)
          if (clip.is_object() && clip.value("assetId", json::Value()).is_string()) shown.insert(clip["assetId"].get<std::string>());
    }
  // Erased only after the walk, since erasing during it would invalidate the iterator.
  for (const std::string& id : emptied) drawn["tracks"].erase(id);
  if (drawn.contains("sequences") && drawn["sequences"].is_object())
    for (auto& [id, sequence] : drawn["sequences"].items()) {
      if (!sequence.is_object() || !sequence.contains("trackIds") || !sequence["trackIds"].is_array()) continue;
      json::Value kept = json::Value::array();
      // A sequence must not name a track that is gone; entries that are not strings stay as they
      // were.
      for (const json::Value& track : sequence["trackIds"])
        if (!track.is_string() || !emptied.contains(track.get<std::string>())) kept.push_back(track);
      sequence["trackIds"] = std::move(kept);
    }
  if (drawn.contains("assets") && drawn["assets"].is_object()) {
    std::vector<std::string> unshown;
    // A text asset that a remaining clip still names, such as one with blended text, is kept.
    for (const auto& [id, asset] : drawn["assets"].items())
      if (asset.is_object() && asset.value("kind", "") == "text" && !shown.contains(id)) unshown.push_back(id);
    for (const std::string& id : unshown) drawn["assets"].erase(id);
  }
  return drawn;
}

namespace {

// The filter burning `lines` with `fonts` at width × height.
Result<std::unique_ptr<platform::BgraFrameFilter>> make_text_filter(const std::string& lines, PreviewFonts& fonts,
                                                                    std::uint32_t width, std::uint32_t height) {
  // The subtitle filter reads its file once, when it is made: the file is
  // gone again before the first frame.
  ScratchFile file("text", ".ass");
  VX_TRY(file.write(lines));
  VX_ASSIGN_OR_RETURN(std::string font_dir, fonts.link());
  const std::string chain = subtitle_filter(file.path().string(), font_dir);
  auto filter = platform::BgraFrameFilter::create(chain, width, height);
  if (!filter.ok()) return text_error("the preview's text overlays: " + filter.error().message);
  return std::move(filter).value();
}

// Filters kept by a renderer beside the one in use: an undo's and its redo's.
constexpr std::size_t kKeptTextFilters = 3;

}  // namespace

Result<std::shared_ptr<platform::BgraFrameFilter>> PreviewTextFilters::open(const json::Value& document,
                                                                          std::string_view sequence_id,
                                                                          std::uint32_t width, std::uint32_t height) {
  PreviewFonts fonts(document);
  auto lines = text_overlay_ass(document, sequence_id, fonts.families());
  if (!lines.ok()) return text_error(lines.error().message);
  // No text overlays is a success with a null filter, and the kept ones stay untouched.
  if (!lines->has_value()) return std::shared_ptr<platform::BgraFrameFilter>();
  // The library's fonts are files named by their contents: the same paths
  // are the same fonts.
  std::string key = std::to_string(width) + 'x' + std::to_string(height) + '\n';
  // At 640 × 360 with one library font the key is "640x360", the font's path and the lines, each
  // part on a new line.
  for (const LibraryFont& font : fonts.library()) key += font.file.string() + '\n';
  key += **lines;
  for (auto kept = kept_.begin(); kept != kept_.end(); ++kept)
    if (kept->first == key) {
      // Copied out before the erase destroys its entry. Putting it back at the end keeps the deque
      // ordered from least to most recently used.
      std::shared_ptr<platform::BgraFrameFilter> filter = kept->second;
      kept_.erase(kept);
      kept_.emplace_back(std::move(key), filter);
      return filter;
    }
  VX_ASSIGN_OR_RETURN(std::unique_ptr<platform::BgraFrameFilter> made, make_text_filter(**lines, fonts, width, height));
  ++made_;
  std::shared_ptr<platform::BgraFrameFilter> filter = std::move(made);
  kept_.emplace_back(std::move(key), filter);
  // A fourth filter pushes out the one unused longest; whoever still shares that one keeps it
  // alive.
  if (kept_.size() > kKeptTextFilters) kept_.pop_front();
  return filter;
}

}  // namespace vexlo::nle::export_render
