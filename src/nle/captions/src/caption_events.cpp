/*
 * Writes the caption events of a sequence by walking its visible caption tracks, their clips and
 * the cues of each clip's asset. write_clip loads the document and style once and shares them with
 * write_cue through ClipContext. write_cue fits the text, maps the word times to the timeline, and
 * loops over segments, sub-events and animation steps, writing lines for each step. Unusable cues
 * are skipped, but a missing path, an unreadable asset or a failed write stops the whole run.
 */
#include "vexlo/nle/captions/caption_events.h"

#include <algorithm>
#include <cmath>

#include "caption_cue_plan.h"
#include "caption_event_lines.h"
#include "vexlo/nle/captions/style_values.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/nle/captions/caption_cues.h"
#include "vexlo/nle/captions/caption_motion.h"
#include "vexlo/nle/captions/caption_style.h"
#include "vexlo/nle/captions/caption_text.h"
#include "vexlo/nle/document/evaluation.h"

namespace vexlo::nle::captions {

using vexlo::nle::subtitles::AssWriter;
using vexlo::nle::subtitles::kTelemetryAssCode;

namespace {

using cue_plan::centiseconds;

Error failure(std::string text) { return make_error(kTelemetryAssCode, std::move(text)); }

// Reads only a regular file (no FIFO, device or final symbolic link), and
// never more than the limit: a larger file is refused from its size.
Result<CaptionData> read_caption_asset(const std::string& path) {
  auto bytes = fs::read_file_bounded(path, kCaptionDocumentLimitBytes);
  if (!bytes.ok()) {
    // An oversized file gets its own fixed message instead of the general read error.
    if (bytes.error().code == fs::kFileTooLarge) return failure(kCaptionTooLarge);
    return failure("Read caption asset: " + bytes.error().message);
  }
  auto data = read_caption_document(*bytes);
  if (!data.ok()) return failure("Parse caption asset: " + data.error().message);
  return std::move(*data);
}

// The first enabled caption effect wins and later ones are ignored. The pointer refers into the
// clip; null means that the clip draws no captions.
const Effect* caption_effect(const Clip& clip) {
  for (const Effect& e : clip.effects) {
    if (e.enabled && e.kind == "caption") return &e;
  }
  return nullptr;
}

json::Value style_object(const ParameterMap& parameters) {
  json::Value out = json::Value::object();
  for (const auto& [key, value] : parameters) out[key] = value;
  return out;
}

// Maps source time to timeline time. With a timeline start of 5000000, a source start of 2000000
// and speed 2, source time 3000000 lands at 5000000 + 1000000 / 2 = 5500000.
struct ClipMapping {
  std::int64_t timelineStartUs = 0;
  std::int64_t sourceStartUs = 0;
  double speed = 1;
  std::int64_t operator()(std::int64_t t) const {
    // Subtracting as doubles avoids signed overflow for extreme times.
    const double shifted = static_cast<double>(t) - static_cast<double>(sourceStartUs);
    const std::int64_t offset = style_values::saturating_round(shifted / speed);
    std::int64_t out = 0;
    // The sum can overflow only in the direction of the offset, so its sign picks the limit.
    if (__builtin_add_overflow(timelineStartUs, offset, &out)) return offset > 0 ? INT64_MAX : INT64_MIN;
    return out;
  }
};

// Borrows everything from write_clip, whose locals must outlive the write_cue calls.
struct ClipContext {
  const json::Value* style = nullptr;
  const CaptionStyleValues* values = nullptr;
  const CaptionMotion* motion = nullptr;
  const std::vector<CaptionWordTiming>* tokens = nullptr;
  const Clip* clip = nullptr;
  std::int64_t sequenceDurationUs = 0;
  ClipMapping map;
};

std::size_t count_words(std::string_view text) { return split_caption_words(text).size(); }

std::vector<CaptionAnimationStep> animation_steps(const ClipContext& clip, const cue_lines::CueDraw& cue,
                                                  const cue_plan::Segment& seg, const cue_plan::SubEvent& sub,
                                                  std::int64_t window_start, std::int64_t window_end,
                                                  std::int64_t mapped_end) {
  const CaptionMotion& motion = *clip.motion;
  std::vector<CaptionAnimationStep> steps;
  // Legacy motion gives one step per segment and leaves the animation to tags; other motion is
  // sampled into keyframed steps.
  if (motion.legacy) {
    CaptionAnimationStep step;
    step.startUs = seg.startUs;
    step.endUs = seg.endUs;
    if (cue.perWord) {
      // Subtracts rounded centiseconds so that the offset matches the printed times. From 1234000
      // to 1300000 this gives (130 - 123) * 10 = 70 ms, not 66.
      step.timing.offset_ms = (centiseconds(seg.startUs) - centiseconds(window_start)) * 10;
      step.timing.end_ms = (centiseconds(window_end) - centiseconds(window_start)) * 10;
      step.timing.explicit_times = true;
    }
    steps.push_back(step);
    return steps;
  }
  const double speed = clip.map.speed;
  const std::vector<std::int64_t> times =
      caption_animation_sample_times(motion, seg.startUs, seg.endUs, sub.timeUs, mapped_end, speed);
  // Multiplying by speed turns timeline distances back into source time: at speed 2, 500000 after
  // the sub-event's start is evaluated as 1000000.
  const auto state = [&](std::int64_t t) {
    // In reals: a cue mapped through a near-zero speed saturates its times.
    return evaluate_caption_animation(motion, (static_cast<double>(t) - static_cast<double>(sub.timeUs)) * speed,
                                      (static_cast<double>(mapped_end) - static_cast<double>(t)) * speed);
  };
  for (std::size_t i = 0; i + 1 < times.size(); ++i) {
    const std::int64_t t0 = times[i], t1 = times[i + 1];
    if (centiseconds(t0) == centiseconds(t1)) continue;
    CaptionAnimationStep step;
    step.startUs = t0;
    step.endUs = t1;
    step.keyframed = true;
    // The length is that of the printed line, so the tags finish exactly when it does: 0 to 15000
    // gives 10 ms.
    step.segment = transform_segment(state(t0), state(t1), (centiseconds(t1) - centiseconds(t0)) * 10);
    steps.push_back(step);
  }
  return steps;
}

Status write_cue(AssWriter& writer, const ClipContext& clip, const CaptionCue& cue, std::size_t n) {
  const CaptionStyleValues& v = *clip.values;
  const std::string_view trimmed = trim_caption_space(cue.text);
  if (cue.startUs < 0 || cue.endUs <= cue.startUs || trimmed.empty()) return {};
  const std::int64_t mapped_start = clip.map(cue.startUs);
  const std::int64_t mapped_end = clip.map(cue.endUs);
  // Saturates so that a very long clip cannot wrap to a negative end and hide its cues.
  const std::int64_t clip_end = saturating_add(clip.clip->timelineStartUs, clip.clip->durationUs);
  // The window is the part of the cue inside the clip and the sequence, and never starts before
  // zero.
  const std::int64_t window_start = std::max({mapped_start, clip.clip->timelineStartUs, std::int64_t{0}});
  const std::int64_t window_end = std::min({mapped_end, clip_end, clip.sequenceDurationUs});
  if (window_end <= window_start) return {};

  // A cue without an id is known by its index in the document, counted from 0, so inserting a cue
  // changes the fallback ids after it.
  const std::string cue_id = cue.id.empty() ? "caption-" + std::to_string(n) : cue.id;
  cue_lines::CueDraw draw;
  draw.values = &v;
  if (v.extended && v.textOverride) draw.override = v.textOverride;
  const std::vector<std::string> cue_words = split_caption_words(trimmed);
  // An override replaces the cue's words, so styles are resolved against the override's words and
  // no cue id is passed.
  draw.wordStyles = resolve_caption_word_styles(*clip.style, draw.override ? std::nullopt : std::optional(cue_id),
                                                draw.override ? split_caption_words(*draw.override) : cue_words);
  // Uppercase comes before fitting because capitals have different widths.
  const std::string layout_text = v.uppercase ? caption_upper(trimmed) : std::string(trimmed);
  const bool plain_measure = !draw.wordStyles || draw.override.has_value();
  const CaptionFit fit = fit_caption_lines(layout_text, v.fontSize, v.lineLimit, v.rows,
                                           draw.wordStyles ? &*draw.wordStyles : nullptr, plain_measure);
  draw.fontSize = fit.scale * v.fontSize;
  for (std::size_t i = 0; i < fit.lines.size(); ++i) {
    if (i) draw.wrapped += '\n';
    draw.wrapped += fit.lines[i].text;
  }
  if (draw.wrapped.empty()) return {};

  // Timings use the words of the original cue text, even when an override is drawn.
  for (const auto& [s, e] : cue_plan::cue_word_times(cue, cue_words, *clip.tokens)) {
    draw.timelineWords.emplace_back(clip.map(s), clip.map(e));
  }
  const std::size_t timings = draw.timelineWords.size();
  const std::size_t wrapped_words = count_words(draw.wrapped);
  // When fitting leaves fewer words than there are timings, the wrapped text is taken to be the
  // last ones: 10 timings and 7 words give an offset of 3.
  draw.wordOffset = draw.override ? 0 : (timings > wrapped_words ? timings - wrapped_words : 0);
  draw.perWord = v.wordAnimation != "none" || clip.motion->stagger;
  // Timings pair with override words by index, so a different count turns per-word drawing off.
  if (draw.override && count_words(*draw.override) != timings) draw.perWord = false;
  draw.wordAnimation = draw.perWord ? v.wordAnimation : "none";
  draw.variants = draw.perWord || draw.wordStyles.has_value();
  const bool staggered = clip.motion->stagger && draw.perWord;

  for (const cue_plan::Segment& seg : cue_plan::cue_segments(window_start, window_end, draw.timelineWords, draw.perWord)) {
    // Passes mapped_start, not window_start, so keyframed motion on a cue cut by the clip's start
    // is already under way when it appears.
    for (const cue_plan::SubEvent& sub :
         cue_plan::segment_sub_events(seg, mapped_start, draw.timelineWords, draw.wordOffset, staggered)) {
      std::optional<cue_lines::VariantTexts> texts;
      // Texts depend on the segment and sub-event but not on the step, so they are built once
      // here.
      if (draw.variants) texts = cue_lines::variant_texts(draw, seg, sub);
      for (const CaptionAnimationStep& step :
           animation_steps(clip, draw, seg, sub, window_start, window_end, mapped_end)) {
        VX_TRY(cue_lines::write_step(writer, draw, sub, texts, step));
      }
    }
  }
  return {};
}

Status write_clip(AssWriter& writer, const json::Value& document_value, const Sequence& sequence, const Clip& clip,
                  const Effect& effect) {
  const json::Value style = style_object(effect.parameters);
  // Checked before the asset is looked up, so a hidden caption with a missing file raises no
  // error.
  if (style_values::boolean(style, "visible") == false) return {};
  const std::string* path = asset_location_path(document_value, clip.assetId);
  if (path == nullptr) return failure(kCaptionNoPath);
  VX_ASSIGN_OR_RETURN(CaptionData data, read_caption_asset(*path));
  const CaptionStyleValues values = read_caption_style(style, sequence.width, sequence.height);
  const CaptionMotion motion = build_caption_motion(style);
  ClipContext context;
  context.style = &style;
  context.values = &values;
  context.motion = &motion;
  context.tokens = &data.transcriptTokens;
  context.clip = &clip;
  context.sequenceDurationUs = sequence.durationUs;
  context.map = ClipMapping{clip.timelineStartUs, clip.sourceStartUs, clip.speed};
  // The index is passed along for the fallback id.
  for (std::size_t n = 0; n < data.cues.size(); ++n) VX_TRY(write_cue(writer, context, data.cues[n], n));
  return {};
}

}  // namespace

// Follows assets, the asset id, location and path, and returns null as soon as one is missing or
// of the wrong type. The result points into document_value and is valid only while that stays
// alive and unchanged.
const std::string* asset_location_path(const json::Value& document_value, std::string_view asset_id) {
  if (!document_value.is_object()) return nullptr;
  const auto assets = document_value.find("assets");
  if (assets == document_value.end() || !assets->is_object()) return nullptr;
  const auto asset = assets->find(asset_id);
  if (asset == assets->end() || !asset->is_object()) return nullptr;
  const auto location = asset->find("location");
  if (location == asset->end() || !location->is_object()) return nullptr;
  const auto path = location->find("path");
  if (path == location->end() || !path->is_string()) return nullptr;
  return &path->get_ref<const std::string&>();
}

Status write_caption_events(AssWriter& writer, const json::Value& document_value, const Document& document,
                            std::string_view sequence_id) {
  const auto found = document.sequences.find(std::string(sequence_id));
  if (found == document.sequences.end()) return failure("Caption sequence does not exist");
  const Sequence& sequence = found->second;
  const bool solo = sequence_has_solo(document, sequence);
  for (const std::string& id : sequence.trackIds) {
    const auto track = document.tracks.find(id);
    // A track id with no matching track is skipped, unlike an unknown sequence, which is an error.
    if (track == document.tracks.end()) continue;
    const Track& t = track->second;
    // When the sequence has a solo track, caption tracks that are not solo are left out.
    if (t.kind != "caption" || !t.visible || (solo && !t.solo)) continue;
    for (const Clip& clip : t.clips) {
      if (const Effect* effect = caption_effect(clip)) VX_TRY(write_clip(writer, document_value, sequence, clip, *effect));
    }
  }
  return {};
}

}  // namespace vexlo::nle::captions
