#include "vexlo/nle/export/plan/sound_plan.h"

#include <memory>
#include <set>

#include "plan_steps.h"
#include "vexlo/nle/export/plan/capture_split.h"
#include "vexlo/nle/export/plan/export_text.h"
#include "vexlo/nle/export/plan/presentation_background.h"
#include "vexlo/nle/packages/document_validation.h"

namespace vexlo::nle {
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

}  // namespace

Result<SoundPlan> build_sound_plan(const json::Value& document, std::string_view sequence_id, std::uint64_t from_us) {
  VX_TRY(validate_nle_document(document));
  const json::Value resolved = resolve_presentation_background_parameters(document, sequence_id);
  VX_ASSIGN_OR_RETURN(json::Value export_document, split_capture_content(resolved));
  ExportPlanInputs inputs;
  inputs.sequence_id = std::string(sequence_id);
  VX_ASSIGN_OR_RETURN(ExportValues values, plan_detail::fix_export_values(export_document, inputs));
  PlanGraph graph;
  SoundChains chains(from_us);
  VX_TRY(plan_detail::walk_tracks(values, graph, chains));
  SoundPlan plan;
  plan.input_args = read_inputs_only(graph.input_args, chains.read());
  plan.duration_us = values.sequence_duration_us;
  for (const std::string& chain : graph.chains) plan.filter_graph += chain + ";";
  plan.filter_graph += plan_detail::audio_mix_chain(graph.audio_labels, values.sequence_duration_us) + ";[aout]atrim=start=" +
                       seconds_text(from_us) + ",asetpts=PTS-STARTPTS[" + plan.label + "]";
  return plan;
}

}  // namespace vexlo::nle
