/*
 * Lists, loads and stores tracking series, one file per asset and kind inside a project's folder.
 * A series starts with a fixed frame that holds the magic, a number that must be 1 and the length
 * of the header behind it. parse_tracking_series_header judges that start: loading runs it on what
 * was read, while storing relies on the caller having run it. Listing goes by file names and lstat
 * alone and opens no series. Storing makes the folders, checks that the path lies under the root,
 * then writes under a package lease.
 */
#include "vexlo/nle/tracking/series_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/durable_write.h"
#include "vexlo/core/file_at.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/json.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/media/media_staging.h"
#include "vexlo/jobs/asset_cache.h"
#include "vexlo/nle/packages/package_lease.h"
#include "vexlo/nle/tracking/tracking_project.h"

namespace vexlo::nle::tracking {

using vexlo::jobs::validate_asset_cache_id;
using vexlo::nle::packages::with_package_lease;

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "VEXLOTRK";
constexpr std::string_view kNotTrackingFile = "Tracking series is not a Vexlo tracking file";
constexpr std::string_view kHeaderInvalid = "Tracking series header is invalid";
constexpr std::string_view kNotRegular = "Tracking series is not a regular file";
constexpr std::string_view kExtension = ".vxtrk";

// Reads from the highest byte down, so the bytes 10 01 00 00 (hex) give 0x110, or 272, on any
// machine. The cast stops bytes above 127 from being sign-extended. Nothing checks the range here:
// the caller must know that four bytes follow `at`.
std::uint32_t le32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}


// A time before 1970 becomes 0 because the result is unsigned. Parts of a millisecond are cut off:
// 5 s and 1999999 ns give 5001.
std::uint64_t modified_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
}

// Reads exactly `size` bytes at the end of `out`; a premature end is the
// reader's "failed to fill whole buffer".
Result<void> read_exact(int fd, std::string& out, std::size_t size) {
  const std::size_t start = out.size();
  out.resize(start + size);
  std::size_t got = 0;
  while (got < size) {
    // A read may return fewer bytes than asked for, so the next one goes on after what has
    // arrived; a call broken off by a signal is simply repeated.
    const ssize_t n = ::read(fd, out.data() + start + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return tracking_error("Read tracking series: " + io::errno_text(errno));
    if (n == 0) return tracking_error(std::string("Read tracking series: failed to fill whole buffer"));
    got += static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::string> load_header_only(const stdfs::path& path) {
  // The path may have changed since the caller's lstat; with O_NOFOLLOW the open fails if its last
  // part is now a link.
  fs::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file.valid()) return tracking_error("Open tracking series: " + io::errno_text(errno));
  std::string bytes;
  VX_TRY(read_exact(file.get(), bytes, kTrackingFrameBytes));
  // The length is looked at before the magic: a foreign file never makes
  // the reader take more than 4 MiB.
  const std::uint32_t header = le32(bytes, 12);
  // A length of exactly the limit passes. Zero passes too and reads nothing more;
  // load_tracking_series then has it refused by parse_tracking_series_header.
  if (header > kTrackingHeaderLimit) return tracking_error(std::string(kHeaderInvalid));
  VX_TRY(read_exact(file.get(), bytes, header));
  return bytes;
}

// Makes (or opens) the folder `name` in `dir` without following a link.
Result<fs::UniqueFd> folder_at(int dir, const char* name) {
  // A name that already exists is the normal case for every store after the first; the open below
  // decides whether what stands there can be used.
  if (::mkdirat(dir, name, 0755) != 0 && errno != EEXIST) return tracking_error("Create tracking folder: " + io::errno_text(errno));
  auto opened = fs::open_dir_at(dir, name);
  if (!opened.ok()) return tracking_error("Create tracking folder: " + tracking_text(opened.error()));
  return std::move(*opened);
}

// Each folder is made relative to the open descriptor of the one above it, so a path changed in
// between cannot redirect the next step. The descriptors close on return, as the caller needs only
// the folders to exist.
Result<void> create_series_folder(const stdfs::path& root) {
  auto top = fs::open_dir(root);
  if (!top.ok()) return tracking_error("Create tracking folder: " + tracking_text(top.error()));
  VX_ASSIGN_OR_RETURN(fs::UniqueFd analysis, folder_at(top->get(), "analysis"));
  VX_ASSIGN_OR_RETURN(fs::UniqueFd tracking, folder_at(analysis.get(), "tracking"));
  return {};
}

}  // namespace

// The size is tested first because le32 reads without a check of its own. Bytes behind the header
// are not looked at, so a whole file and a header-only read, which ends exactly where the header
// does, both pass.
Result<std::uint32_t> parse_tracking_series_header(std::string_view bytes) {
  if (bytes.size() < kTrackingFrameBytes || bytes.substr(0, 8) != kMagic || le32(bytes, 8) != 1)
    return tracking_error(std::string(kNotTrackingFile));
  const std::uint32_t header = le32(bytes, 12);
  if (header == 0 || header > kTrackingHeaderLimit || kTrackingFrameBytes + header > bytes.size())
    return tracking_error(std::string(kHeaderInvalid));
  return header;
}

// A folder that cannot be opened gives an empty list, and an error during the walk ends it with
// the entries found so far.
std::vector<TrackingSeriesEntry> list_tracking_series_files(const stdfs::path& root) {
  std::vector<TrackingSeriesEntry> out;
  std::error_code ec;
  stdfs::directory_iterator it(root / kTrackingFolder, ec);
  if (ec) return out;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.size() <= kExtension.size() || !name.ends_with(kExtension)) continue;
    const std::string stem = name.substr(0, name.size() - kExtension.size());
    // The first dot splits the name: "a1.face.vxtrk" gives "a1" and "face", while
    // "a1.b.face.vxtrk" gives the kind "b.face", which is_tracking_kind refuses.
    const auto dot = stem.find('.');
    if (dot == std::string::npos) continue;
    std::string asset = stem.substr(0, dot), kind = stem.substr(dot + 1);
    if (!validate_asset_cache_id(asset).ok() || !is_tracking_kind(kind)) continue;
    struct stat st {};
    // lstat does not follow links, so a link to a series is left out, as is a file that vanished
    // since the walk saw it.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    out.push_back({std::move(asset), std::move(kind), static_cast<std::uint64_t>(st.st_size), modified_ms(st)});
  }
  // Directory order is unspecified; sorting by asset and then kind gives the same reply for the
  // same files.
  std::sort(out.begin(), out.end(), [](const TrackingSeriesEntry& a, const TrackingSeriesEntry& b) {
    return a.asset_id != b.asset_id ? a.asset_id < b.asset_id : a.kind < b.kind;
  });
  return out;
}

std::string tracking_series_list_json(const std::vector<TrackingSeriesEntry>& entries) {
  std::string out = "[";
  for (const TrackingSeriesEntry& e : entries) {
    if (out.size() > 1) out += ",";
    out += R"({"assetId":)" + json::to_compact(json::Value(e.asset_id)) + R"(,"kind":)" +
           json::to_compact(json::Value(e.kind)) + R"(,"byteLength":)" + std::to_string(e.byte_length) +
           R"(,"modifiedTimeMs":)" + std::to_string(e.modified_time_ms) + "}";
  }
  return out + "]";
}

Result<std::string> load_tracking_series(const stdfs::path& path, bool header_only) {
  struct stat st {};
  // No series (or none that can be looked at) is an empty reply.
  if (::lstat(path.c_str(), &st) != 0) return std::string();
  if (static_cast<std::uint64_t>(st.st_size) > kTrackingSeriesLimit || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))
    return tracking_error(std::string(kNotRegular));
  std::string bytes;
  if (header_only) {
    VX_ASSIGN_OR_RETURN(bytes, load_header_only(path));
  } else {
    auto whole = fs::read_file_bounded(path, kTrackingSeriesLimit);
    if (!whole.ok()) return tracking_error("Read tracking series: " + tracking_text(whole.error()));
    bytes = std::move(*whole);
  }
  // Runs for both ways of reading, so a file with a foreign start becomes an error and not a
  // reply.
  VX_TRY(parse_tracking_series_header(bytes));
  return bytes;
}

Result<void> store_tracking_series(const update_safety::UpdateSafety& safety, const stdfs::path& root,
                                                const stdfs::path& series_path, std::string_view bytes) {
  VX_TRY(create_series_folder(root));
  if (Status inside = media::media_output_path_under_root(root.string(), series_path.string()); !inside.ok())
    return tracking_error(tracking_text(inside.error()));
  auto stored = with_package_lease<void>(safety, [&]() -> Status {
    auto written = durable_write_checked_file(series_path, bytes);
    if (!written) return make_error("TRACKING_STORE", "Store tracking series: " + written.error().message);
    return {};
  });
  // A refused lease and a failed write both end up here and leave as the same kind of tracking
  // error, built from the inner error's text.
  if (!stored.ok()) return tracking_error(tracking_text(stored.error()));
  return {};
}

}  // namespace vexlo::nle::tracking
