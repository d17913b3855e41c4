// check_lottie_template: what the loader asks of every Lottie template.
#include <algorithm>
#include <cmath>

#include "vexlo/core/text.h"
#include "vexlo/nle/motion/lottie_template.h"
#include "vexlo/nle/motion/motion_errors.h"
#include "json_values.h"

namespace vexlo::nle::motion {
namespace {

// The slot must exist in the list of its own kind: a text slot does not satisfy a Color binding of
// the same name.
bool has_slot(const lottie::LottieDocument& document, const LottieBinding& binding) {
  if (binding.kind == LottieBindingKind::Text)
    return std::any_of(document.text_slots->begin(), document.text_slots->end(),
                       [&](const lottie::LottieTextSlot& s) { return s.sid == binding.slot; });
  return std::any_of(document.colour_slots->begin(), document.colour_slots->end(),
                     [&](const lottie::LottieColourSlot& s) { return s.sid == binding.slot; });
}

// 90 or 90.5: the shortest decimal form, without a forced fraction.
std::string shortest_number(double value) {
  std::string text = json::format_f64(value);
  // "90.0" becomes "90", while "90.5" stays.
  if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

}  // namespace

// Every animation file of the template must pass, not just the main one, since the requested size
// decides which file is drawn.
Status check_lottie_template(const std::filesystem::path& templates_root, const std::filesystem::path& template_folder,
                             std::string_view template_id, const json::Value& manifest, const LottieTemplateSpec& spec) {
  const std::string id(template_id);
  // The extra half millisecond absorbs rounding: a minDurationMs of 2000 admits up to 2000.5.
  // Without a usable minimum only 0.5 ms of intro and outro would pass.
  double minimum = 0.5;
  if (auto min = non_negative_integer(member(manifest, "minDurationMs"))) minimum = static_cast<double>(*min) + 0.5;
  std::vector<std::string> files{spec.file};
  for (const auto& [size_id, file] : spec.files)
    if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
  for (const std::string& file : files) {
    auto prepared = prepare_lottie_animation(templates_root, template_folder, spec, file);
    if (!prepared.ok()) return motion_template_error(id + ": " + prepared.error().message);
    const lottie::LottieDocument& document = prepared->document;
    for (const LottieBinding& binding : spec.bindings)
      if (!has_slot(document, binding))
        return motion_template_error(id + ": " + file + " has no " +
                                     (binding.kind == LottieBindingKind::Text ? "Text" : "Color") + " slot " +
                                     debug_quoted(binding.slot));
    if (!spec.segments) continue;
    const double frames = static_cast<double>(document.frame_count);
    const double rate = static_cast<double>(document.frame_rate);
    const auto [intro_end, outro_start] = *spec.segments;
    // An outro that starts exactly at the frame count is allowed and has no length.
    if (static_cast<double>(outro_start) > frames)
      return motion_template_error(id + ": " + file + " segments exceed its " + shortest_number(frames) + " frames");
    // With 120 frames at 30 per second, an intro ending at 30 and an outro from 90, this is (120 +
    // 30 - 90) * 1000 / 30 = 2000 ms.
    const double intro_outro_ms = (frames + intro_end - outro_start) * 1000.0 / rate;
    if (intro_outro_ms > minimum)
      return motion_template_error(id + ": minDurationMs is shorter than the " +
                                   std::to_string(static_cast<long long>(std::llround(intro_outro_ms))) +
                                   " ms intro + outro of " + file);
  }
  return ok_status();
}

namespace {

// Removes the tiny errors of the divisions, so that a position meant to be exactly on a segment
// boundary compares as equal to it.
double round6(double x) { return std::round(x * 1000000.0) / 1000000.0; }

}  // namespace

// Maps an output frame to an animation frame by time. Without segments, output frame 15 at 30 fps
// is 0.5 s, which is frame 30 of an animation at 60.
float lottie_frame_for_output_frame(const LottieFrameTiming& timing, std::uint32_t index) {
  const double fps = static_cast<double>(timing.fps_numerator) / std::max<std::uint32_t>(timing.fps_denominator, 1);
  const double r = timing.animation_frame_rate;
  const double total = timing.animation_frame_count;
  const double p = index / fps * r;
  double f = p;
  if (timing.segments) {
    const double a = timing.segments->first, b = timing.segments->second;
    const double p6 = round6(p);
    // The outro is placed to finish with the clip. For 150 output frames at 30 fps and 120
    // animation frames at 30 with the outro from 90, it starts at (5 - 1) * 30 = 120.
    const double outro_at = round6((timing.frame_count / fps - (total - b) / r) * r);
    // The outro is tested before the intro, so in a clip too short for both the outro wins.
    if (p6 >= outro_at) {
      f = p6 - outro_at + b;
    } else if (p6 < a) {
      f = p6;
    } else {
      const double span = b - a;
      // The middle rests on the first frame after the intro unless the loop below moves it.
      f = a;
      if (span > 0 && timing.hold == LottieHold::Loop) {
        // The middle holds `lead` frames at its start so that its repetitions
        // end exactly where the outro begins: no jump into the outro.
        const double lead = round6(std::fmod(std::max(outro_at - a, 0.0), span));
        // With a = 30, b = 90 and the outro at 120, the span is 60 and lead is 90 mod 60 = 30.
        // Positions 30 to 59 stay on frame 30, position 60 starts the loop at 30, and 119 shows
        // 89, just before the outro's 90.
        if (lead <= p6 - a) {
          double m = std::fmod(round6(p6 - a - lead), span);
          if (m < 0) m += span;
          f = a + m;
        }
      }
    }
  }
  // Keeps the result between 0 and the last frame; an animation with no frames gives 0.
  return static_cast<float>(std::min(std::max(round6(f), 0.0), std::max(total - 1, 0.0)));
}

}  // namespace vexlo::nle::motion
