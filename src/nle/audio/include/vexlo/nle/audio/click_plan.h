#pragma once
// Click sounds of an MP4 export: the planner turns the page's click times
// (already on the sequence timeline) and the side-by-side end motion into a
// click sound stem beside the export destination, and adds it to the
// export's own copy of the document as an ordinary audio asset on a new
// track with one clip spanning the sequence. The export then mixes it like
// any other clip.
//
// The stem, ".vexlo-click-<pid>-<counter>.wav" in the destination's folder,
// belongs to the caller once its path is returned: the caller removes it
// when the export ends, whatever the outcome. On any failure no stem is left
// behind (a stem that was created is removed before the error returns).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::nle::audio {

inline constexpr std::size_t kClickPlanMaxTimes = 250'000;
inline constexpr std::string_view kClickSoundId = "vexlo-generated-click-sound";

// None: nothing to add (no file, document unchanged). A path: the stem, with
// the asset, track and clip added to `document`. An error: the export's
// message.
Result<std::optional<std::filesystem::path>> plan_click_sound_stem(
    json::Value& document, std::string_view sequence_id,
    const std::optional<std::vector<std::uint64_t>>& click_events, const std::filesystem::path& destination);

}  // namespace vexlo::nle::audio
