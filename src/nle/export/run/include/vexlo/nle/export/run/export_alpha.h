#pragma once
// Before an export is planned: every video asset the exported sequence
// shows whose codec can carry alpha and whose `hasAlpha` is not yet known is
// probed, and the answer written into the document (never to disk).

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"

namespace vexlo::nle::export_run {

inline constexpr std::size_t kAlphaProbeBatch = 4;

struct AlphaProbeCandidate {
  std::string asset_id;
  std::string path;
};

// Adds every text under a key "assetId" or "backgroundAssetId", at any depth.
void referenced_asset_ids(const json::Value& value, std::set<std::string>& ids);

std::optional<AlphaProbeCandidate> alpha_probe_candidate(const json::Value& document, const std::string& asset_id,
                                                         bool prores_has_alpha);

// 1 yes, 0 no, anything else unknown (as probe_alpha answers).
using AlphaProbe = std::function<std::uint8_t(const std::string& path)>;

// Probes at most four files at a time, a batch only after the one before
// has finished; unknown answers leave the asset as it was.
void mark_export_alpha_flags(json::Value& document, std::string_view sequence_id, bool prores_has_alpha,
                             const AlphaProbe& probe);
void mark_export_alpha_flags(json::Value& document, std::string_view sequence_id, bool prores_has_alpha);

}  // namespace vexlo::nle::export_run
