// One sequence at one instant: the checks, the walk over tracks in reverse
// order, the solo rule, clip source times and audio items.
#include <algorithm>
#include <cmath>

#include "vexlo/nle/document/background.h"
#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/evaluation.h"
#include "vexlo/nle/document/keyframes.h"
#include "vexlo/nle/document/parameters.h"
#include "vexlo/nle/document/time_math.h"

namespace vexlo::nle {
namespace {

constexpr double kMinGainDb = -96;
constexpr double kMaxGainDb = 24;
// Stands in for 20 * log10(0), which would be minus infinity, when the fade reaches zero.
constexpr double kSilenceDb = -96;

const Track* find_track(const Document& document, const std::string& id) {
  const auto it = document.tracks.find(id);
  return it == document.tracks.end() ? nullptr : &it->second;
}

// The first enabled "custom" effect whose stored "role" is the given string.
const Effect* custom_effect_with_role(const Clip& clip, std::string_view role) {
  for (const Effect& effect : clip.effects) {
    if (!effect.enabled || effect.kind != "custom") continue;
    const json::Value* value = find_parameter(effect.parameters, "role");
    if (value != nullptr && value->is_string() && value->get_ref<const std::string&>() == role) return &effect;
  }
  return nullptr;
}

// Builds the audio entry of one active clip. Gain and pan start from the clip's own settings, and
// an enabled audioAutomation effect replaces either one separately when it gives a number. For
// example, a gain of 30 is clamped to 24, and a fade of 0.5 then adds about -6.02, giving about
// 17.98 dB.
EvaluatedAudioItem audio_item(const Track& track, const Clip& clip, std::int64_t local, std::int64_t source_time) {
  const double fade = transition_fade_factor(clip, local, "audio");
  double gain = clip.audio.gainDb;
  double pan = clip.audio.pan;
  if (const Effect* automation = custom_effect_with_role(clip, "audioAutomation")) {
    // Evaluated at clip-local time, so keyframed gain and pan follow the clip when it is moved on
    // the timeline.
    const ParameterMap a = evaluate_effect_parameters(*automation, local);
    gain = given_number(a, effect_parameter("audioAutomation", "gainDb")).value_or(gain);
    pan = given_number(a, effect_parameter("audioAutomation", "pan")).value_or(pan);
  }
  EvaluatedAudioItem item;
  item.clipId = clip.id;
  item.assetId = clip.assetId;
  item.sourceTimeUs = source_time;
  // The fade is added after the clamp: a clip faded out entirely may go below the floor.
  item.gainDb = std::clamp(gain, kMinGainDb, kMaxGainDb) + (fade > 0 ? 20 * std::log10(fade) : kSilenceDb);
  item.pan = std::clamp(pan, -1.0, 1.0);
  // A muted item is still emitted with its flag set rather than dropped from the frame.
  item.muted = track.muted || clip.audio.muted;
  return item;
}

}  // namespace

// A sequence without a composition, or with another layout, has no such clips. Only the first two
// clip ids are compared.
bool in_side_by_side_composition(const Sequence& sequence, const Clip& clip) {
  const auto& composition = sequence.presentationComposition;
  return composition && composition->layout == "side-by-side" &&
         (composition->clipIds[0] == clip.id || composition->clipIds[1] == clip.id);
}

// The end is exclusive: a clip starting at 1000 with duration 500 is active at 1499 but not at
// 1500, so of two clips that meet only the later one is returned. Overlapping clips are all
// returned, in stored order. The pointers refer into the track's clips.
std::vector<const Clip*> active_clips_at(const Track& track, std::int64_t time_us) {
  std::vector<const Clip*> active;
  for (const Clip& clip : track.clips) {
    // start <= t < start + duration, without forming the sum.
    if (clip.durationUs > 0 && time_us >= clip.timelineStartUs &&
        span_us(clip.timelineStartUs, time_us) < static_cast<std::uint64_t>(clip.durationUs)) {
      active.push_back(&clip);
    }
  }
  return active;
}

// Maps time since the clip's start to a position in its source. Without a loop, speed scales it:
// local 1500000 at speed 2 reads 3000000 past sourceStartUs. With a mediaLoop of length 3000000,
// local 7000000 wraps to 1000000 past it.
std::int64_t clip_source_time(const Clip& clip, std::int64_t local) {
  if (const Effect* loop = custom_effect_with_role(clip, "mediaLoop")) {
    double length = 0;
    // The loop length comes from the stored parameter, without keyframe evaluation. Failing that
    // it is the clip's source duration, and last the amount of source the clip covers at its
    // speed.
    if (const std::optional<double> stored = given_number(loop->parameters, effect_parameter("mediaLoop", "loopDurationUs"))) {
      length = *stored;
    } else if (clip.sourceDurationUs >= 1) {
      length = static_cast<double>(clip.sourceDurationUs);
    } else {
      length = static_cast<double>(clip.durationUs) * clip.speed;
    }
    // The lower bound of 1 keeps the remainder below from dividing by zero when the length rounds
    // to 0.
    const std::int64_t whole = std::max<std::int64_t>(round_to_us(length), 1);
    // The speed does not act on the position inside the loop.
    return saturating_add(clip.sourceStartUs, local % whole);
  }
  return saturating_add(clip.sourceStartUs, round_to_us(static_cast<double>(local) * clip.speed));
}

// Returns one zoom factor for the whole frame, from the first active clip on a participating video
// track that has an enabled zoom effect. Tracks are walked in trackIds order, the opposite of the
// layer walk. With scale 1.5 and strength 0.5 the result is 1 + 0.5 * 0.5 = 1.25.
double webcam_zoom_factor(const Document& document, const Sequence& sequence, std::int64_t t, bool any_solo) {
  for (const std::string& id : sequence.trackIds) {
    const Track* track = find_track(document, id);
    if (track == nullptr || track->kind != "video" || !track->visible || (any_solo && !track->solo)) continue;
    for (const Clip* clip : active_clips_at(*track, t)) {
      // Side-by-side clips never supply the zoom; the search goes on with the next clip.
      if (in_side_by_side_composition(sequence, *clip)) continue;
      const Effect* zoom = nullptr;
      for (const Effect& effect : clip->effects) {
        if (effect.enabled && effect.kind == "zoom") {
          zoom = &effect;
          break;
        }
      }
      if (zoom == nullptr) continue;
      const ParameterMap p = evaluate_effect_parameters(*zoom, saturating_sub(t, clip->timelineStartUs));
      const std::optional<double> scale = finite_parameter(p, "scale");
      // A missing scale or one below 1 contributes nothing, so the factor is then 1 whatever the
      // strength.
      const double s = scale ? std::max(*scale, 1.0) - 1 : 0;
      const double k = number_parameter(p, effect_parameter("zoom", "zoomStrength"));
      // Returning here ends the search even when the factor is 1; a later clip with a stronger
      // zoom is not considered.
      return std::clamp(1 + s * k, 1.0, 10.0);
    }
  }
  return 1;
}

Result<EvaluatedFrame> evaluate_sequence_frame(const Document& document, std::string_view sequence_id,
                                               std::int64_t time_us, std::string_view quality) {
  // Every sequence is checked, not only the requested one, and this comes ahead of the format and
  // version test.
  for (const auto& [id, sequence] : document.sequences) {
    VX_TRY(validate_presentation_composition(sequence.presentationComposition));
  }
  if (document.format != kSupportedFormat || document.documentVersion != kSupportedDocumentVersion) {
    return make_error(kUnsupportedDocumentCode, kUnsupportedDocumentMessage);
  }
  const auto found = document.sequences.find(std::string(sequence_id));
  if (found == document.sequences.end()) return make_error(kSequenceNotFoundCode, kSequenceNotFoundMessage);
  const Sequence& sequence = found->second;

  // A negative duration (refused by validation) evaluates at 0 rather than failing.
  const std::int64_t t = std::min(std::max<std::int64_t>(time_us, 0), std::max<std::int64_t>(sequence.durationUs, 0));
  const bool any_solo = sequence_has_solo(document, sequence);
  // Computed once before the walk because each layer needs the same factor, whichever track it
  // came from.
  const double zoom = webcam_zoom_factor(document, sequence, t, any_solo);

  EvaluatedFrame frame;
  frame.sequenceId = std::string(sequence_id);
  // The clamped time is reported, not the requested one. Asking for 12 s in a 10 s sequence gives
  // 10 s, where a clip ending at 10 s is no longer active.
  frame.timeUs = t;
  frame.width = sequence.width;
  frame.height = sequence.height;
  frame.background = sequence.background;
  frame.quality = std::string(quality);
  // Walking backwards puts the layers of the last listed track first in the frame; audio items
  // come out in the same reversed order.
  for (auto id = sequence.trackIds.rbegin(); id != sequence.trackIds.rend(); ++id) {
    const Track* track = find_track(document, *id);
    // An id without a track is skipped rather than failing the frame. Visibility is not tested
    // here because it concerns layers only: a hidden audio track still yields its items.
    if (track == nullptr || (any_solo && !track->solo)) continue;
    for (const Clip* clip : active_clips_at(*track, t)) {
      const std::int64_t local = t - clip->timelineStartUs;  // 0 <= local < durationUs
      const std::int64_t source_time = clip_source_time(*clip, local);
      if (track->kind == "audio") {
        frame.audio.push_back(audio_item(*track, *clip, local, source_time));
      } else if (track->visible) {
        frame.layers.push_back(evaluate_layer(document, sequence, sequence_id, *track, *clip, t, local, source_time, zoom));
      }
    }
  }
  return frame;
}

Result<json::Value> evaluate_frame_value(const json::Value& document, std::string_view sequence_id,
                                         std::int64_t time_us, std::string_view quality) {
  // Parsing failures get a prefix that tells them apart from errors of the evaluation itself,
  // which are passed on unchanged.
  Result<Document> view = read_document(document);
  if (!view.ok()) {
    Error error = std::move(view).error();
    error.message = "Parse NLE core document: " + error.message;
    return error;
  }
  VX_ASSIGN_OR_RETURN(EvaluatedFrame frame, evaluate_sequence_frame(*view, sequence_id, time_us, quality));
  return write_evaluated_frame(frame);
}

}  // namespace vexlo::nle
