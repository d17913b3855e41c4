/*
 * Joins a fixed table of downloadable tracking models with the overrides in force, works out where
 * each file belongs in the app's data folder, and checks whether the file there has the expected
 * size and digest. Path, verification, listing and reading all start from a row of that catalogue.
 * Successful checks are remembered for the life of the process, keyed by path, size and write
 * time, so repeated listings need not hash large files again. Reading a model does not rely on
 * that memory alone: the bytes handed out are hashed once more.
 */
#include "vexlo/nle/tracking/model_catalogue.h"

#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <set>
#include <tuple>

#include "vexlo/core/app_paths.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/core/digest.h"
#include "vexlo/core/json.h"
#include "vexlo/models/model_verify.h"
#include "vexlo/nle/tracking/model_overrides.h"
#include "vexlo/nle/tracking/tracking_project.h"

namespace vexlo::nle::tracking {
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kPublisherHost = "https://storage.googleapis.com";

// The publisher's digests of the version-1 files (see README: taken from
// its list, not confirmed here against a download). A wrong one fails safe:
// that model never verifies and its download ends in a checksum mismatch.
std::vector<TrackingModelSpec> built_in_rows() {
  // The fifth value of a row is only the path part of the address; tracking_model_catalogue puts
  // the host in front. Kinds repeat (pose and person have two rows each), so the id is what
  // identifies a row, and the order here is the order of the JSON list.
  return {
      {"hand_landmarker", "hands", "Hand Landmarker (float16 v1)", "hand_landmarker.task",
       "/mediapipe-models/hand_landmarker/hand_landmarker/float16/1/hand_landmarker.task",
       "fbc2a30080c3c557093b5ddfc334698132eb341044ccee322ccf8bcf3607cde1", 7819105},
      {"face_landmarker", "face", "Face Landmarker (float16 v1)", "face_landmarker.task",
       "/mediapipe-models/face_landmarker/face_landmarker/float16/1/face_landmarker.task",
       "64184e229b263107bc2b804c6625db1341ff2bb731874b0bcc2fe6544e0bc9ff", 3758596},
      {"pose_landmarker_full", "pose", "Pose Landmarker Full (float16 v1)", "pose_landmarker_full.task",
       "/mediapipe-models/pose_landmarker/pose_landmarker_full/float16/1/pose_landmarker_full.task",
       "5134a3aad27a58b93da0088d431f366da362b44e3ccfbe3462b3827a839011b1", 9398198},
      {"pose_landmarker_lite", "pose", "Pose Landmarker Lite (float16 v1)", "pose_landmarker_lite.task",
       "/mediapipe-models/pose_landmarker/pose_landmarker_lite/float16/1/pose_landmarker_lite.task",
       "59929e1d1ee95287735ddd833b19cf4ac46d29bc7afddbbf6753c459690d574a", 5777746},
      {"selfie_multiclass_256x256", "person", "Selfie Multiclass Segmenter 256 (float32 v1)",
       "selfie_multiclass_256x256.tflite",
       "/mediapipe-models/image_segmenter/selfie_multiclass_256x256/float32/1/selfie_multiclass_256x256.tflite",
       "c6748b1253a99067ef71f7e26ca71096cd449baefa8f101900ea23016507e0e0", 16371837},
      {"selfie_segmenter", "person", "Selfie Segmenter (float16 v1)", "selfie_segmenter.tflite",
       "/mediapipe-models/image_segmenter/selfie_segmenter/float16/1/selfie_segmenter.tflite",
       "191ac9529ae506ee0beefa6b2c945a172dab9d07d1e802a290a4e4038226658b", 249537},
      {"efficientdet_lite0", "objects", "EfficientDet-Lite0 object detector (float16 v1)", "efficientdet_lite0.tflite",
       "/mediapipe-models/object_detector/efficientdet_lite0/float16/1/efficientdet_lite0.tflite",
       "4b59100025bea1235a84c1038879a6cccc9f6c49f5e41144e91e74d99e780993", 7254339},
  };
}

// A file that passed: its path as given, size and last-write time (ns).
using VerifiedKey = std::tuple<std::string, std::uint64_t, unsigned __int128>;

// Holds successes only, so a file that failed is examined again at its next check. Entries are not
// removed: a replaced file with another size or write time has a different key and misses the old
// one.
struct VerifiedCache {
  std::mutex mu;
  std::set<VerifiedKey> keys;
};
VerifiedCache& verified_cache() {
  static VerifiedCache cache;
  return cache;
}

models::ModelFileCheck file_check(const TrackingModelSpec& spec) {
  return {spec.byte_length, spec.sha256, DigestKind::Sha256, true};
}

}  // namespace

std::vector<TrackingModelSpec> tracking_model_catalogue() {
  std::vector<TrackingModelSpec> rows = built_in_rows();
  // One copy is taken for the whole list, so all rows are built from the same overrides even if
  // they are replaced meanwhile.
  const auto overrides = tracking_model_overrides();
  const std::string host = overrides && overrides->host ? *overrides->host : std::string(kPublisherHost);
  for (auto& row : rows) {
    // The host applies to each row, including those with no row override.
    row.url = host + row.url;
    if (!overrides) continue;
    // An override replaces size and digest together, even a field left at its default, so a test
    // has to fill in both.
    if (auto it = overrides->rows.find(row.id); it != overrides->rows.end()) {
      row.byte_length = it->second.byte_length;
      row.sha256 = it->second.sha256;
    }
  }
  return rows;
}

// The catalogue is built anew for each lookup and the row returned is a copy, so a caller that
// keeps it does not see later changes to the overrides.
Result<TrackingModelSpec> tracking_model_spec(std::string_view id) {
  for (auto& row : tracking_model_catalogue())
    if (row.id == id) return row;
  return tracking_error(std::string(kUnknownTrackingModel));
}

// Only computes the path; neither the folder nor the file needs to exist.
Result<stdfs::path> tracking_model_path(const TrackingModelSpec& spec) {
  auto data = local_app_data_dir();
  if (!data.ok()) return tracking_error("Resolve tracking model directory: " + data.error().message);
  return *data / "models" / "mediapipe" / spec.file_name;
}

std::optional<std::string> tracking_model_ca_bundle() {
  auto overrides = tracking_model_overrides();
  return overrides ? overrides->ca_bundle : std::nullopt;
}

bool verify_tracking_model_file(const stdfs::path& path, const TrackingModelSpec& spec) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // Comparing sizes first costs no reading, so a file cut short is refused without being hashed.
  if (size != spec.byte_length) return false;
  // Nanoseconds since the epoch, in 128 bits so that the multiplication cannot overflow: 5 s and 7
  // ns give 5000000007. Times before the epoch are all taken as 0.
  unsigned __int128 mtime = 0;
  if (st.st_mtim.tv_sec >= 0)
    mtime = static_cast<unsigned __int128>(st.st_mtim.tv_sec) * 1000000000u +
            static_cast<unsigned __int128>(st.st_mtim.tv_nsec);
  VerifiedKey key{path.string(), size, mtime};
  VerifiedCache& cache = verified_cache();
  {
    // The lock covers the lookup but not the hashing below, so a large file does not hold up other
    // checks. Two threads may then hash the same file, and the set simply keeps one key.
    std::lock_guard lock(cache.mu);
    if (cache.keys.contains(key)) return true;
  }
  if (!models::model_file_digest_matches(path, file_check(spec))) return false;
  // A file written in the last two seconds may still change within the
  // same timestamp: it is hashed again at its next check.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto now_ns = static_cast<unsigned __int128>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  // For a file written at 10 s, a check at 11.5 s returns true but stores nothing, and one at 12 s
  // stores the key. A write time in the future is not stored until the clock has passed it by two
  // seconds.
  if (mtime + 2000000000u <= now_ns) {
    std::lock_guard lock(cache.mu);
    cache.keys.insert(std::move(key));
  }
  return true;
}

std::string tracking_models_json() {
  std::string out = "[";
  for (const TrackingModelSpec& spec : tracking_model_catalogue()) {
    auto path = tracking_model_path(spec);
    // A data folder that cannot be resolved shows as not downloaded, so the listing itself has no
    // failure to report. This call may hash files, which makes the first listing slower than later
    // ones.
    const bool downloaded = path.ok() && verify_tracking_model_file(*path, spec);
    // The opening bracket is one character, so a longer text means a row is already there and
    // needs a comma after it.
    if (out.size() > 1) out += ",";
    auto text = [](const std::string& s) { return json::to_compact(json::Value(s)); };
    out += R"({"id":)" + text(spec.id) + R"(,"kind":)" + text(spec.kind) + R"(,"name":)" + text(spec.name) +
           R"(,"fileName":)" + text(spec.file_name) + R"(,"url":)" + text(spec.url) +
           R"(,"byteLength":)" + std::to_string(spec.byte_length) + R"(,"sha256":)" + text(spec.sha256) +
           R"(,"downloaded":)" + (downloaded ? "true" : "false") + "}";
  }
  return out + "]";
}

Result<std::string> read_tracking_model_bytes(std::string_view model_id) {
  VX_ASSIGN_OR_RETURN(TrackingModelSpec spec, tracking_model_spec(model_id));
  VX_ASSIGN_OR_RETURN(stdfs::path path, tracking_model_path(spec));
  // The same message covers an absent file and one with the wrong size or digest; the id at its
  // end tells which model is meant.
  const std::string missing = std::string(kTrackingModelMissing) + spec.id;
  if (!verify_tracking_model_file(path, spec)) return tracking_error(missing);
  // One byte over the size is read, so a file that grew is refused below.
  auto bytes = fs::read_file_bounded(path, spec.byte_length + 1);
  if (!bytes.ok()) return tracking_error("Read tracking model: " + bytes.error().message);
  // The check above may have been answered from the cache, and the file may have changed before it
  // was read, so the digest is taken from the very bytes that are returned.
  if (!models::digest_matches(sha256_hex(*bytes), spec.sha256)) return tracking_error(missing);
  return std::move(*bytes);
}

}  // namespace vexlo::nle::tracking
