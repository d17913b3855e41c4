#pragma once
// The probe of a file the person imports into the editor. A container's
// header can promise more than the file holds (a recording cut short keeps
// an index that points past its end), so the header alone would admit a
// broken file as a clip of its promised length. Before the editor accepts
// a video or sound file its last seconds are read back; a file whose tail
// does not read gets the degraded record the page refuses to add.

#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/media_probe/asset_probe.h"

namespace vexlo::media_probe {

// How far before the promised end the tail read starts.
inline constexpr std::uint64_t kImportTailUs = 3'000'000;

// Whether FFprobe's packet listing of the tail and its error text show a
// file that holds what its header promises: at least one packet and no
// error. "MEDIA_TRUNCATED" with the tool's first error line otherwise.
Result<bool> judge_media_tail(std::string_view packets_csv, std::string_view errors);
// One FFprobe run over the packets from kImportTailUs before the end.
Result<bool> check_media_tail(const std::string& path, std::uint64_t duration_us);
// probe_media_asset, then for a video or sound file with a duration the tail
// read; a failing tail leaves only the extension kind, as for a file
// FFprobe cannot read at all.
NleAssetProbe probe_import_asset(const std::string& path);

}  // namespace vexlo::media_probe
