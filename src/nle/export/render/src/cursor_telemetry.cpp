// The telemetry behind the primary layer's exact cursor and click rings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "cursor_raster.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/nle/export/render/route_admission.h"
#include "vexlo/nle/document/telemetry.h"

namespace vexlo::nle::export_render {

namespace {

// The length test comes first so that the loop never indexes past either text. The cast matters
// because tolower is undefined for a negative char. "Left" and "LEFT" match; "left " with a
// trailing space does not.
bool is_left(const std::string& button) {
  if (button.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(button[i])) != "left"[i]) return false;
  return true;
}

// The size is checked on the open file and the read is bounded by the same
// limit, so a file that grows after the check is still refused.
Result<std::string> read_telemetry_file(const std::string& file) {
  const int raw = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw < 0) return route_refusal("read D3D11 cursor telemetry metadata: " + std::string(std::strerror(errno)));
  fs::UniqueFd fd(raw);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0)
    return route_refusal("read D3D11 cursor telemetry metadata: " + std::string(std::strerror(errno)));
  if (static_cast<std::uint64_t>(st.st_size) > kCursorTelemetryLimit)
    return route_refusal("D3D11 cursor telemetry exceeds the 128 MiB safety limit");
  auto bytes = fs::read_fd_bounded(fd.get(), kCursorTelemetryLimit);
  if (!bytes.ok()) {
    // A file that outgrows the limit after the fstat check gets the same text as one that was too
    // large from the start, rather than a read error.
    if (bytes.error().code == fs::kFileTooLarge)
      return route_refusal("D3D11 cursor telemetry exceeds the 128 MiB safety limit");
    return route_refusal("read D3D11 cursor telemetry: " + bytes.error().message);
  }
  return std::move(bytes).value();
}

}  // namespace

// Expects clicks in ascending time. It compares each click with the 32nd one after it, so it asks
// whether some 33 clicks lie within 600 ms: at 18 ms apart they span 576 ms and the answer is
// true, at 19 ms they span 608 ms and it is false. Adding 32 to i, rather than taking it from the
// size, keeps short lists from wrapping below zero.
bool clicks_exceed_ring_limit(const std::vector<TelemetryClick>& clicks) {
  for (std::size_t i = 0; i + 32 < clicks.size(); ++i)
    if (clicks[i + 32].timeMs - clicks[i].timeMs <= 600) return true;
  return false;
}

Result<std::optional<CursorTelemetry>> load_cursor_telemetry(const Document& document, const CursorPrimitive& cursor) {
  // Having nothing to draw is a success with an empty value, not a refusal.
  if (!cursor.telemetryAssetId || (!cursor.showCursor && !cursor.clicksEnabled))
    return std::optional<CursorTelemetry>{};
  // Settings the built-in rasters cannot draw exactly are refused before any
  // file is read.
  if (!cursor_raster_contract_holds(cursor.cursorStyle, cursor.cursorScale, 1, cursor.motionBlur))
    return route_refusal("D3D11 cursor configuration has no exact native raster contract");
  const std::string& id = *cursor.telemetryAssetId;
  const auto asset = document.assets.find(id);
  if (asset == document.assets.end()) return route_refusal("D3D11 cursor telemetry asset is missing");
  if (asset->second.kind != "telemetry") return route_refusal("D3D11 cursor telemetry asset has the wrong kind");
  if (!asset->second.path) return route_refusal("D3D11 cursor telemetry asset has no path");
  VX_ASSIGN_OR_RETURN(std::string bytes, read_telemetry_file(*asset->second.path));
  auto telemetry = parse_telemetry_data(bytes);
  if (!telemetry.ok()) return route_refusal("parse D3D11 cursor telemetry: " + telemetry.error().message);
  if (cursor.clicksEnabled) {
    if (cursor.clickStyle != "ring") return route_refusal("D3D11 exact click route supports ring only");
    std::vector<TelemetryClick> left;
    for (const TelemetryClick& click : telemetry->clicks)
      if (is_left(click.button)) left.push_back(click);
    // The ring limit compares clicks by position, so they must be in time order first. Only this
    // filtered copy is sorted; the telemetry returned below keeps its clicks as parsed.
    std::stable_sort(left.begin(), left.end(),
                     [](const TelemetryClick& a, const TelemetryClick& b) { return a.timeMs < b.timeMs; });
    if (clicks_exceed_ring_limit(left)) return route_refusal("D3D11 supports at most 32 simultaneous click rings");
  }
  // The asset id travels with the data so that a frame's cursor can later be matched against it.
  return std::optional<CursorTelemetry>{CursorTelemetry{id, std::move(telemetry).value()}};
}

}  // namespace vexlo::nle::export_render
