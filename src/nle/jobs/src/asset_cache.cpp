/*
 * Converts media analysis records to and from JSON and loads a cached record from a package
 * folder. Both serializers write the shared members through one helper, and read_json names the
 * same members, so a new field has to be added in both places. A load checks the id, builds the
 * path, reads a bounded amount of text, parses it, and then compares the record with what the
 * caller expects.
 */
#include "vexlo/nle/jobs/asset_cache.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/json.h"

namespace vexlo::nle {

namespace stdfs = std::filesystem;

Error nle_text_error(std::string text) { return make_error("NLE_REJECTED", std::move(text)); }

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// An absolute second part would replace the first, as path's / operator does, so the second part
// is kept relative.
std::string join(std::string_view a, std::string_view b) { return (stdfs::path(a) / stdfs::path(b)).string(); }

// The caller must already have opened the object, and closes it itself. An absent path is written
// as null, so the key is present either way.
void write_analysis_members(json::Writer& w, const NleAssetAnalysis& a) {
  w.member("assetId", a.asset_id).member("fingerprint", a.fingerprint);
  w.key("thumbnailPath");
  a.thumbnail_path ? w.string(*a.thumbnail_path) : w.null();
  w.key("waveformPath");
  a.waveform_path ? w.string(*a.waveform_path) : w.null();
  w.member("waveformVersion", a.waveform_version)
      .member("waveformBucketSamples", a.waveform_bucket_samples)
      .member("waveformSampleRate", a.waveform_sample_rate);
  w.key("peaks").begin_array();
  for (float p : a.peaks) w.f32(p);
  w.end_array();
}

}  // namespace

// The id becomes a file name, so only ASCII letters, digits, "_" and "-" pass: "clip_01-a" is
// accepted, while "a/b" and "a.b" are refused.
Status validate_asset_cache_id(std::string_view id) {
  if (id.empty() || id.size() > kAssetCacheIdLimit) return nle_text_error(std::string(kAssetCacheIdInvalid));
  for (char c : id) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
    if (!ok) return nle_text_error(std::string(kAssetCacheIdInvalid));
  }
  return {};
}

bool is_partial_sha256_text(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!is_hex(c)) return false;
  return true;
}

std::string serialize_asset_analysis(const NleAssetAnalysis& analysis) {
  json::Writer w;
  w.begin_object();
  write_analysis_members(w, analysis);
  w.end_object();
  return w.take();
}

// Same members as the stored record, followed by mediaResources, which is an empty array when
// there are no pairs.
std::string serialize_asset_analysis_reply(const NleAssetAnalysis& analysis,
                                           const std::vector<std::pair<std::string, std::string>>& media_resources) {
  json::Writer w;
  w.begin_object();
  write_analysis_members(w, analysis);
  w.key("mediaResources").begin_array();
  for (const auto& [path, url] : media_resources)
    w.begin_object().member("path", path).member("resourceUrl", url).end_object();
  w.end_array().end_object();
  return w.take();
}

Status read_json(const json::Node& node, NleAssetAnalysis& out) {
  return json::RecordReader("NleAssetAnalysis")
      .required("assetId", out.asset_id)
      .required("fingerprint", out.fingerprint)
      .optional("thumbnailPath", out.thumbnail_path)
      .optional("waveformPath", out.waveform_path)
      .required("waveformVersion", out.waveform_version)
      .required("waveformBucketSamples", out.waveform_bucket_samples)
      .required("waveformSampleRate", out.waveform_sample_rate)
      .required("peaks", out.peaks)
      .read(node);
}

Result<NleAssetAnalysis> parse_asset_analysis(std::string_view text) {
  auto parsed = json::read_text<NleAssetAnalysis>(text);
  if (!parsed.ok()) return nle_text_error("Parse media analysis: " + parsed.error().message);
  return parsed;
}

// Does not check the id, so validate it first. Package "p" with id "a1" gives
// p/cache/thumbnails/a1.png and p/cache/waveforms/a1.json.
AnalysisCachePaths analysis_cache_paths(std::string_view package, std::string_view asset_id) {
  const std::string id(asset_id);
  return {join(join(package, "cache/thumbnails"), id + ".png"), join(join(package, "cache/waveforms"), id + ".json")};
}

Result<NleAssetAnalysis> load_cached_asset_analysis(std::string_view package, std::string_view asset_id,
                                                    std::string_view fingerprint) {
  // Must come before the path is built, because the id goes into it unchanged.
  VX_TRY(validate_asset_cache_id(asset_id));
  const std::string path = analysis_cache_paths(package, asset_id).record;
  auto text = fs::read_file_bounded(path, kAnalysisReadLimit);
  if (!text.ok()) {
    if (text.error().code == fs::kFileTooLarge)
      return nle_text_error("Media analysis exceeds the 16 MiB safety limit");
    return nle_text_error("Read media analysis: " + text.error().message);
  }
  VX_ASSIGN_OR_RETURN(NleAssetAnalysis analysis, parse_asset_analysis(*text));
  // The file name carries only the id, so a record made for earlier content of the same asset is
  // found under the same path; the fingerprint comparison, exact and case-sensitive, rejects it. A
  // record of another waveform version or with too many peaks is refused too.
  if (analysis.asset_id != asset_id || analysis.fingerprint != fingerprint ||
      analysis.waveform_version != kWaveformVersion || analysis.peaks.size() > kWaveformPeakLimit)
    return nle_text_error("Media analysis cache is invalid");
  return analysis;
}

}  // namespace vexlo::nle
