/*
 * Finds which video assets used by one sequence carry alpha and stores the answer as hasAlpha in
 * the document. Asset ids are gathered from the sequence's composition and its tracks, narrowed to
 * files worth probing, and probed in parallel batches. The document is changed only between
 * batches, on the calling thread. An asset with no clear answer gets no flag, so a later call can
 * probe it again.
 */
#include "vexlo/nle/export/run/export_alpha.h"

#include <sys/stat.h>

#include <thread>
#include <vector>

#include "vexlo/nle/document/json_members.h"
#include "vexlo/core/text.h"
#include "vexlo/media_probe/asset_probe.h"

namespace vexlo::nle::export_run {

using vexlo::media_probe::kAlphaUnknown;
using vexlo::media_probe::probe_alpha;

namespace {

using detail::member;
using detail::text_or_empty;

// stat follows symbolic links, so a link to a regular file counts; a missing path is simply false.
bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The set makes an asset used by many clips a single probe. Missing track data is no error: the
// ids found in the composition are still returned.
std::set<std::string> sequence_asset_ids(const json::Value& document, const json::Value& sequence) {
  std::set<std::string> ids;
  if (const json::Value* composition = member(sequence, "presentationComposition"))
    referenced_asset_ids(*composition, ids);
  const json::Value* track_ids = member(sequence, "trackIds");
  const json::Value* tracks = member(document, "tracks");
  if (!track_ids || !track_ids->is_array() || !tracks) return ids;
  for (const json::Value& id : *track_ids) {
    if (!id.is_string()) continue;
    const json::Value* track = member(*tracks, id.get_ref<const std::string&>());
    if (!track) continue;
    const json::Value* visible = member(*track, "visible");
    // Only an explicit false hides a track; a missing or non-boolean value counts as visible.
    if (visible && visible->is_boolean() && !visible->get<bool>()) continue;
    if (text_or_empty(*track, "kind") == "audio") continue;
    if (const json::Value* clips = member(*track, "clips"); clips && clips->is_array())
      for (const json::Value& clip : *clips) referenced_asset_ids(clip, ids);
  }
  return ids;
}

}  // namespace

void referenced_asset_ids(const json::Value& value, std::set<std::string>& ids) {
  if (value.is_array()) {
    for (const json::Value& item : value) referenced_asset_ids(item, ids);
    return;
  }
  if (!value.is_object()) return;
  for (const auto& [key, item] : value.items()) {
    // Matches at any depth. One of these keys holding something other than a string is searched
    // like any other member.
    if ((key == "assetId" || key == "backgroundAssetId") && item.is_string()) ids.insert(item.get<std::string>());
    else referenced_asset_ids(item, ids);
  }
}

std::optional<AlphaProbeCandidate> alpha_probe_candidate(const json::Value& document, const std::string& asset_id,
                                                         bool prores_has_alpha) {
  const json::Value* assets = member(document, "assets");
  const json::Value* asset = assets ? member(*assets, asset_id) : nullptr;
  // An existing hasAlpha settles the matter whatever its value, so known assets are not probed
  // again.
  if (!asset || !asset->is_object() || asset->contains("hasAlpha")) return std::nullopt;
  if (text_or_empty(*asset, "kind") != "video") return std::nullopt;
  const std::string codec = ascii_lower(text_or_empty(*asset, "codec"));
  if (codec != "vp9" && codec != "vp09" && !(prores_has_alpha && codec == "prores")) return std::nullopt;
  const json::Value* location = member(*asset, "location");
  const std::string path = location ? text_or_empty(*location, "path") : std::string();
  if (path.empty() || !is_regular_file(path)) return std::nullopt;
  return AlphaProbeCandidate{asset_id, path};
}

void mark_export_alpha_flags(json::Value& document, std::string_view sequence_id, bool prores_has_alpha,
                             const AlphaProbe& probe) {
  const json::Value* sequences = member(document, "sequences");
  const json::Value* sequence = sequences ? member(*sequences, sequence_id) : nullptr;
  if (!sequence) return;
  std::vector<AlphaProbeCandidate> candidates;
  for (const std::string& id : sequence_asset_ids(document, *sequence))
    if (auto candidate = alpha_probe_candidate(document, id, prores_has_alpha)) candidates.push_back(std::move(*candidate));

  // Limits how many probes run at once. If kAlphaProbeBatch were 4, ten candidates would run as 4,
  // 4 and 2.
  for (std::size_t first = 0; first < candidates.size(); first += kAlphaProbeBatch) {
    const std::size_t count = std::min(kAlphaProbeBatch, candidates.size() - first);
    // Each thread writes its own element, so no lock is needed. That holds for bytes but would not
    // for vector<bool>, whose elements share storage.
    std::vector<std::uint8_t> answers(count, kAlphaUnknown);
    {
      std::vector<std::jthread> batch;  // joined at the end of this block
      for (std::size_t i = 0; i < count; ++i)
        batch.emplace_back([&, i] { answers[i] = probe(candidates[first + i].path); });
    }
    for (std::size_t i = 0; i < count; ++i) {
      // Only 0 and 1 are answers; any higher value leaves the asset unmarked.
      if (answers[i] > 1) continue;
      json::Value& asset = document["assets"][candidates[first + i].asset_id];
      if (asset.is_object()) asset["hasAlpha"] = answers[i] == 1;
    }
  }
}

void mark_export_alpha_flags(json::Value& document, std::string_view sequence_id, bool prores_has_alpha) {
  mark_export_alpha_flags(document, sequence_id, prores_has_alpha, probe_alpha);
}

}  // namespace vexlo::nle::export_run
