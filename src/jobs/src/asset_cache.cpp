/*
 * Reads, checks and writes the analysis kept for a media asset as a JSON record in a package's
 * cache folder. A load validates the asset id before a path is built from it, reads the file under
 * a size limit, parses it, and then compares the content with the asset and fingerprint asked for.
 * The reply sent to the page is the same record with the loadable media links added at the end.
 * Refusals made here carry the code NLE_REJECTED and differ only in their text.
 */
#include "vexlo/jobs/asset_cache.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/json.h"
#include "vexlo/core/json_fields.h"

namespace vexlo::jobs {

namespace stdfs = std::filesystem;

Error nle_text_error(std::string text) { return make_error("NLE_REJECTED", std::move(text)); }

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The path operator drops the first part when the second is absolute, so callers pass a relative
// second part.
std::string join(std::string_view a, std::string_view b) { return (stdfs::path(a) / stdfs::path(b)).string(); }

// The stored record and the head of its reply: one list of members for the
// reader and both writers.
constexpr auto kAnalysisFields = [](auto& r, auto&& field) {
  field("assetId", r.asset_id, json::Absent::Fails);
  field("fingerprint", r.fingerprint, json::Absent::Fails);
  field("thumbnailPath", r.thumbnail_path, json::Absent::Null);
  field("waveformPath", r.waveform_path, json::Absent::Null);
  field("waveformVersion", r.waveform_version, json::Absent::Fails);
  field("waveformBucketSamples", r.waveform_bucket_samples, json::Absent::Fails);
  field("waveformSampleRate", r.waveform_sample_rate, json::Absent::Fails);
  field("peaks", r.peaks, json::Absent::Fails);
};

struct MediaResourceLink {
  std::string path;
  std::string resourceUrl;
};

constexpr auto kMediaResourceLinkFields = [](auto& r, auto&& field) {
  field("path", r.path);
  field("resourceUrl", r.resourceUrl);
};

void write_json(const MediaResourceLink& link, json::Writer& w) {
  json::write_record(link, w, kMediaResourceLinkFields);
}

// The reply: the stored record's members, then the media it names as the
// page may load them.
struct AnalysisReply {
  // Borrowed, not owned: the analysis has to outlive the reply. It does in
  // serialize_asset_analysis_reply, where the reply is a local.
  const NleAssetAnalysis* analysis = nullptr;
  std::vector<MediaResourceLink> mediaResources;
};

constexpr auto kAnalysisReplyFields = [](auto& r, auto&& field) {
  // Goes through the stored record's own list, so a member added there also appears in the reply,
  // ahead of mediaResources.
  kAnalysisFields(*r.analysis, field);
  field("mediaResources", r.mediaResources);
};

}  // namespace

// The id becomes part of a file name, so separators and dots must not get through: "clip_01"
// passes, while "a/b", "a.b" and an empty id are refused. An id of exactly kAssetCacheIdLimit
// bytes is still accepted.
Status validate_asset_cache_id(std::string_view id) {
  if (id.empty() || id.size() > kAssetCacheIdLimit) return nle_text_error(std::string(kAssetCacheIdInvalid));
  for (char c : id) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
    if (!ok) return nle_text_error(std::string(kAssetCacheIdInvalid));
  }
  return {};
}

// Checks the form only, 64 hex digits in either case; nothing is hashed or compared.
bool is_partial_sha256_text(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!is_hex(c)) return false;
  return true;
}

std::string serialize_asset_analysis(const NleAssetAnalysis& analysis) {
  json::Writer w;
  json::write_record(analysis, w, kAnalysisFields);
  return w.take();
}

std::string serialize_asset_analysis_reply(const NleAssetAnalysis& analysis,
                                           const std::vector<std::pair<std::string, std::string>>& media_resources) {
  AnalysisReply reply{&analysis, {}};
  reply.mediaResources.reserve(media_resources.size());
  for (const auto& [path, url] : media_resources) reply.mediaResources.push_back({path, url});
  json::Writer w;
  json::write_record(reply, w, kAnalysisReplyFields);
  return w.take();
}

Status read_json(const json::Node& node, NleAssetAnalysis& out) {
  return json::read_record("NleAssetAnalysis", node, out, kAnalysisFields);
}

Result<NleAssetAnalysis> parse_asset_analysis(std::string_view text) {
  auto parsed = json::read_text<NleAssetAnalysis>(text);
  if (!parsed.ok()) return nle_text_error("Parse media analysis: " + parsed.error().message);
  return parsed;
}

// For package "/p" and id "a1" the paths are /p/cache/thumbnails/a1.png and
// /p/cache/waveforms/a1.json. The id is used as given, so it has to be validated beforehand.
AnalysisCachePaths analysis_cache_paths(std::string_view package, std::string_view asset_id) {
  const std::string id(asset_id);
  return {join(join(package, "cache/thumbnails"), id + ".png"), join(join(package, "cache/waveforms"), id + ".json")};
}

Result<NleAssetAnalysis> load_cached_asset_analysis(std::string_view package, std::string_view asset_id,
                                                    std::string_view fingerprint) {
  VX_TRY(validate_asset_cache_id(asset_id));
  const std::string path = analysis_cache_paths(package, asset_id).record;
  auto text = fs::read_file_bounded(path, kAnalysisReadLimit);
  if (!text.ok()) {
    if (text.error().code == fs::kFileTooLarge)
      return nle_text_error("Media analysis exceeds the 16 MiB safety limit");
    return nle_text_error("Read media analysis: " + text.error().message);
  }
  VX_ASSIGN_OR_RETURN(NleAssetAnalysis analysis, parse_asset_analysis(*text));
  // A record that parses can still be stale or belong to another asset, so it must match on id,
  // fingerprint and waveform version. A peak list of exactly kWaveformPeakLimit entries is still
  // accepted.
  if (analysis.asset_id != asset_id || analysis.fingerprint != fingerprint ||
      analysis.waveform_version != kWaveformVersion || analysis.peaks.size() > kWaveformPeakLimit)
    return nle_text_error("Media analysis cache is invalid");
  return analysis;
}

}  // namespace vexlo::jobs
