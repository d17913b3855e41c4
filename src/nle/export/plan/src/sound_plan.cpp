#include "vexlo/nle/export/plan/sound_plan.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <set>

#include "effect_views.h"
#include "plan_steps.h"
#include "vexlo/nle/export/plan/effect_lookups.h"
#include "vexlo/nle/export/plan/capture_split.h"
#include "vexlo/nle/export/plan/export_text.h"
#include "vexlo/nle/export/plan/presentation_background.h"
#include "vexlo/nle/document/working_copy.h"
#include "vexlo/nle/packages/document_validation.h"

namespace vexlo::nle::export_plan {

using vexlo::nle::packages::validate_nle_document;

namespace {

// The export's own sound chains; pictures are left out.
class SoundChains final : public ClipChainBuilder {
 public:
  explicit SoundChains(std::uint64_t from_us) : from_us_(from_us) {}

  Status audio_chain(const ExportValues& v, const TrackValues& t, const ClipValues& c, PlanGraph& graph) override {
    if (c.timeline_start_us + c.duration_us <= from_us_) return {};
    read_.insert(c.input_index);
    return full_->audio_chain(v, t, c, graph);
  }
  Result<std::optional<ClipPicture>> video_chain(const ExportValues&, const TrackValues&, const ClipValues&,
                                                 PlanGraph&) override {
    return std::optional<ClipPicture>();
  }
  std::vector<std::string> blended_overlay(std::string_view, std::string_view, std::string_view, std::string_view,
                                           std::string_view, std::string_view, std::string_view) override {
    return {};
  }
  const std::set<std::uint64_t>& read() const { return read_; }

 private:
  const std::uint64_t from_us_;
  const std::unique_ptr<ClipChainBuilder> full_ = make_clip_chains();
  std::set<std::uint64_t> read_;
};

// Every input's arguments end with its "-i" and the file; an input no chain
// reads becomes a moment of generated silence, so its file is not opened.
std::vector<std::string> read_inputs_only(const std::vector<std::string>& args, const std::set<std::uint64_t>& read) {
  std::vector<std::string> out, input;
  std::uint64_t index = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    input.push_back(args[i]);
    if (args[i] != "-i" || i + 1 == args.size()) continue;
    input.push_back(args[++i]);
    if (read.count(index) != 0)
      out.insert(out.end(), input.begin(), input.end());
    else
      out.insert(out.end(), {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo,atrim=duration=0.01"});
    input.clear();
    ++index;
  }
  return out;
}

// Where a clip on a sound track stands against the window's start.
enum class Cut { Before, After, Across, Uncuttable };

Cut cut_of(const json::Value& clip, std::uint64_t from_us) {
  using namespace plan_detail;
  const ClipTiming timing = lenient_clip_timing(clip);
  const std::uint64_t start = timing.timelineStartUs;
  const std::uint64_t end = start + timing.durationUs;
  if (end <= from_us) return Cut::Before;
  if (start >= from_us) return Cut::After;
  // A cut keeps what the chain does after it only where nothing of the
  // chain counts time from the clip's start: keyed automation, a looped
  // source, or a fade in that reaches past the cut.
  const std::vector<Effect> effects = lenient_clip_effects(clip);
  const Effect* automation = first_enabled_custom_role(effects, "audioAutomation");
  if ((automation != nullptr && !automation->keyframes.empty()) || first_enabled_custom_role(effects, "mediaLoop"))
    return Cut::Uncuttable;
  if (const std::optional<ClipTransition> fade = lenient_clip_transition(clip, ClipEnd::In);
      fade && fade->transition.kind == "audio-crossfade" &&
      start + static_cast<std::uint64_t>(fade->transition.durationUs) > from_us)
    return Cut::Uncuttable;
  return Cut::Across;
}

// The clip from the window's start on, the start being the timeline's 0.
void cut_clip(json::Value& clip, std::uint64_t from_us) {
  using namespace plan_detail;
  const ClipTiming timing = lenient_clip_timing(clip);
  const std::uint64_t start = timing.timelineStartUs;
  const std::uint64_t duration = timing.durationUs;
  const std::uint64_t source_duration = timing.sourceDurationUs.value_or(duration);
  const double speed = std::clamp(timing.speed.value_or(1.0), 0.05, 16.0);
  const std::uint64_t gone = from_us - start;
  const std::uint64_t source_gone = std::min<std::uint64_t>(
      source_duration, static_cast<std::uint64_t>(std::llround(static_cast<double>(gone) * speed)));
  write_clip_times(clip, {0, duration - gone, timing.sourceStartUs + source_gone, source_duration - source_gone});
  erase_transition(clip, ClipEnd::In);
}

// The export document cut to the window: the sound tracks' clips that end
// before it left out, the others moved and cut so that the timeline begins
// at the window's start, which spares the mix every sample before it. None
// when a clip that runs across the start cannot be cut.
std::optional<json::Value> cut_to_window(const json::Value& document, std::string_view sequence_id,
                                         std::uint64_t from_us) {
  using namespace plan_detail;
  json::Value out = document;
  json::Value* sequence = editable_sequence(out, sequence_id);
  const std::uint64_t length = sequence ? lenient_duration_us(*sequence) : 0;
  std::optional<std::vector<EditableTrack>> tracks = editable_tracks(out);
  if (from_us == 0 || from_us >= length || !tracks) return std::nullopt;
  for (const EditableTrack& track : *tracks) {
    if (track.settings.kind != "audio") continue;
    json::Value kept = json::Value::array();
    for (json::Value& clip : *track.clips) {
      const Cut cut = cut_of(clip, from_us);
      if (cut == Cut::Uncuttable) return std::nullopt;
      if (cut == Cut::Before) continue;
      if (cut == Cut::Across) cut_clip(clip, from_us);
      else write_start_us(clip, lenient_start_us(clip) - from_us);
      kept.push_back(std::move(clip));
    }
    *track.clips = std::move(kept);
  }
  write_duration_us(*sequence, length - from_us);
  return out;
}

}  // namespace

Result<SoundPlan> build_sound_plan(const json::Value& document, std::string_view sequence_id, std::uint64_t from_us) {
  VX_TRY(validate_nle_document(document));
  const json::Value resolved = resolve_presentation_background_parameters(document, sequence_id);
  VX_ASSIGN_OR_RETURN(json::Value export_document, split_capture_content(resolved));
  // Cut to the window where every clip allows; else the whole timeline is
  // mixed and the window taken from its end.
  std::optional<json::Value> cut = cut_to_window(export_document, sequence_id, from_us);
  const std::uint64_t window_us = cut ? 0 : from_us;
  if (cut) export_document = std::move(*cut);
  ExportPlanInputs inputs;
  inputs.sequence_id = std::string(sequence_id);
  VX_ASSIGN_OR_RETURN(ExportValues values, plan_detail::fix_export_values(export_document, inputs));
  PlanGraph graph;
  SoundChains chains(window_us);
  VX_TRY(plan_detail::walk_tracks(values, graph, chains));
  SoundPlan plan;
  plan.input_args = read_inputs_only(graph.input_args, chains.read());
  plan.duration_us = values.sequence_duration_us + from_us - window_us;
  for (const std::string& chain : graph.chains) plan.filter_graph += chain + ";";
  plan.filter_graph += plan_detail::audio_mix_chain(graph.audio_labels, values.sequence_duration_us) + ";[aout]atrim=start=" +
                       seconds_text(window_us) + ",asetpts=PTS-STARTPTS[" + plan.label + "]";
  return plan;
}

}  // namespace vexlo::nle::export_plan
