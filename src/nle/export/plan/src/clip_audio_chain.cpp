/*
 * Builds the FFmpeg input options and filter chain that turn one clip's sound into a delayed 48
 * kHz stereo stream. sound_input_arguments must run before the chain is built, because it stores
 * in ClipValues the lead-in that sound_trim_filter later cuts off. The chain trims, restarts time
 * at zero, changes tempo, then applies pan, volume and fades. The delay comes last, so fades and
 * keyframes count from the clip's own start.
 */
#include <algorithm>
#include <cmath>

#include "effect_views.h"
#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/keyframes.h"
#include "vexlo/nle/document/time_math.h"
#include "vexlo/nle/export/plan/clip_audio.h"
#include "vexlo/nle/export/plan/effect_lookups.h"
#include "vexlo/nle/export/plan/export_text.h"

namespace vexlo::nle::export_plan {

using namespace plan_detail;

std::string atempo_chain(double speed) {
  // A speed that is not finite counts as 1, while zero and negative speeds become 0.05, so both
  // loops below end.
  double rest = std::clamp(std::isfinite(speed) ? speed : 1.0, 0.05, 16.0);
  std::string out;
  auto add = [&out](double factor) {
    if (!out.empty()) out += ",";
    out += "atempo=" + fixed_text(factor, 6);
  };
  // One atempo step cannot go below 0.5, and above 2 it skips samples instead of blending them, so
  // the speed is split into factors whose product is the whole. Speed 5 gives 2, 2 and 1.25; speed
  // 0.2 gives 0.5, 0.5 and 0.8.
  while (rest > 2.0) {
    add(2.0);
    rest /= 2.0;
  }
  while (rest < 0.5) {
    add(0.5);
    rest /= 0.5;
  }
  add(rest);
  return out;
}

std::vector<std::string> sound_input_arguments(ClipValues& c) {
  // The lead-in cannot reach back past the start of the source. When it covers the whole source
  // start, no seek is written.
  c.sound_lead_in_us = std::min(c.source_start_us, kSoundLeadInUs);
  std::vector<std::string> args;
  if (c.media_loop) args.insert(args.end(), {"-stream_loop", "-1"});
  if (c.source_start_us > c.sound_lead_in_us)
    args.insert(args.end(), {"-ss", seconds_text(c.source_start_us - c.sound_lead_in_us)});
  // The read length includes the lead-in, or the trim would run out of sound before the clip's
  // end.
  args.insert(args.end(), {"-t", seconds_text(saturating_add(c.sound_lead_in_us, c.trim_length_us))});
  return args;
}

std::string sound_trim_filter(const ClipValues& c) {
  const std::string start = c.sound_lead_in_us > 0 ? "start=" + seconds_text(c.sound_lead_in_us) + ":" : "";
  return "atrim=" + start + "duration=" + seconds_text(c.trim_length_us);
}

std::uint64_t audio_delay_samples(std::uint64_t timeline_start_us) {
  // Rounds to the nearest sample at 48 kHz: 10 us gives 0 and 11 us gives 1. The product is held
  // in 128 bits because it could overflow 64.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(timeline_start_us) * 48000u + 500000u;
  return static_cast<std::uint64_t>(scaled / 1000000u);
}

std::string constant_volume_filter(double gain_db) {
  return "volume=" + fixed_text(std::clamp(gain_db, -96.0, 24.0), 3) + "dB";
}

namespace {

// The fade text of one side when the transition is an audio crossfade with a
// usable length.
std::string audio_fade(const json::Value& clip, ClipEnd side, std::uint64_t clip_duration_us) {
  const std::optional<std::uint64_t> length = transition_length(clip, side, "audio-crossfade");
  if (!length) return "";
  // Capping the fade at the clip's length keeps the unsigned subtraction below from wrapping. A 3
  // s fade on a 2 s clip becomes 2 s, and a fade out then starts at 0.
  const std::uint64_t d = std::min(*length, clip_duration_us);
  if (side == ClipEnd::In) return ",afade=t=in:st=0:d=" + seconds_text(d);
  return ",afade=t=out:st=" + seconds_text(clip_duration_us - d) + ":d=" + seconds_text(d);
}

}  // namespace

Result<std::string> clip_audio_chain_text(const ClipValues& c, std::uint64_t audio_number) {
  const json::Value& clip = *c.clip;
  const AudioSettings audio = lenient_audio_settings(clip);
  // The clip's own sound and its automation share the keys and ranges of
  // the automation's table.
  constexpr const ParameterSpec& kGain = effect_parameter("audioAutomation", "gainDb");
  constexpr const ParameterSpec& kPan = effect_parameter("audioAutomation", "pan");
  const double gain = std::clamp(audio.gainDb, kGain.min, kGain.max);
  const double pan = std::clamp(audio.pan, kPan.min, kPan.max);
  const json::Value* automation = find_audio_automation_effect(clip_effect_values(clip));
  std::string volume;
  double pan_value = pan;
  bool pan_keyed = false;
  if (automation != nullptr) {
    VX_ASSIGN_OR_RETURN(std::string gain_expr,
                        keyframe_track_to_ffmpeg_expr(*automation, kGain.name,
                                                      effect_parameter_number(automation, kGain.name, gain), 0));
    // The expression is in decibels and volume wants a factor, so 20 dB becomes 10. With
    // eval=frame it is worked out again for each frame, and the quotes keep its commas from ending
    // the filter.
    volume = "volume='pow(10,(" + gain_expr + ")/20)':eval=frame";
    pan_value = std::clamp(effect_pan_value(automation, pan), kPan.min, kPan.max);
    pan_keyed = has_keyframed_pan(automation);
  } else {
    volume = constant_volume_filter(gain);
  }
  const std::string tempo = std::fabs(c.clip_speed - 1.0) < 1e-9 ? "" : atempo_chain(c.clip_speed) + ",";
  const std::string label = "a" + std::to_string(audio_number);
  std::string pan_filter;
  if (!pan_keyed) {
    pan_filter = "stereotools=balance_out=" + fixed_text(pan_value, 6) + ":bmode_out=power";
  } else {
    VX_ASSIGN_OR_RETURN(std::string pan_expr, keyframe_track_to_ffmpeg_expr(*automation, "pan", pan_value, 0));
    const std::string pan_label = "vexlo-pan-" + std::to_string(audio_number);
    // balance_out takes a number, not an expression over time, so asendcmd works out the pan and
    // sends it while the sound plays. The audio number in the instance name keeps one clip's
    // commands from reaching another clip's filter.
    pan_filter = "asendcmd=c='0-" + seconds_text(c.duration_us) + " [expr] stereotools@" + pan_label +
                 " balance_out " + sendcmd_time_expression("clip((" + pan_expr + "),-1,1)") + "',stereotools@" +
                 pan_label + "=balance_out=" + fixed_text(pan_value, 6) + ":bmode_out=power";
  }
  const std::string fades =
      audio_fade(clip, ClipEnd::In, c.duration_us) + audio_fade(clip, ClipEnd::Out, c.duration_us);
  // aformat has to come before adelay, whose S suffix counts samples at the stream's rate: a clip
  // at 1 s is delayed by 48000 of them.
  return "[" + std::to_string(c.input_index) + ":a]" + sound_trim_filter(c) + ",asetpts=PTS-STARTPTS," + tempo +
         "aformat=sample_rates=48000:channel_layouts=stereo," + pan_filter + "," + volume + fades + ",adelay=" +
         std::to_string(audio_delay_samples(c.timeline_start_us)) + "S:all=1[" + label + "]";
}

}  // namespace vexlo::nle::export_plan
