#pragma once
// A webcam session ends well: its spool checked (remuxed with FFmpeg when
// its timestamps do not give a rate), renamed to its final name and proved
// to be the file that was checked, probed, and inserted into the project's
// document as a webcam track. A camera recording of the recording side
// reaches a project the same way, as a copied spool finished at once.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/core/frame_rate.h"
#include "vexlo/nle/webcam/webcam_section.h"

namespace vexlo::nle::saving {
struct NleSavingServices;
}  // namespace vexlo::nle::saving

namespace vexlo::nle::webcam {

using vexlo::nle::saving::NleSavingServices;

// The remux may take 10 minutes and one more per GiB of the recording.
std::chrono::milliseconds webcam_remux_deadline(std::uint64_t bytes);

// The recording's rate; a recording whose probe fails is remuxed into
// "<name>.normalized.webm" beside it and put in its place when that passes.
Result<FrameRate> normalize_recorded_webcam(const std::filesystem::path& path);

struct NativeWebcamPublication {
  std::string path;  // canonical
  std::uint64_t length = 0;
  unsigned __int128 modified_ns = 0;
  std::string sha256;  // hex
  fs::UniqueFd file;   // the destination, open for reading
};

// Moves the spool onto its destination ("<destination>.partial" beside it
// in a folder named "owned") and proves the arrival is the checked file.
Result<NativeWebcamPublication> publish_committed_webcam(const std::filesystem::path& spool,
                                                         const std::filesystem::path& destination);

// The finish reply as text: {"projectPath", "document", "recovered"}. The
// new project.json is recorded with the document owner the editor window
// mounted for the package, when `saving` has one.
Result<std::string> finish_webcam_attachment(WebcamSection& section, std::uint64_t session_id,
                                             const NleSavingServices* saving = nullptr);

// Copies the recording side's camera spool into the package and finishes
// it; a recording already in the document is only checked.
Status adopt_native_webcam_spool(WebcamSection& section, const std::filesystem::path& project,
                                 const std::filesystem::path& native_spool, const NleSavingServices* saving = nullptr);

// What a project's open does with the camera recordings left in its
// media/owned folder that the document lacks and no live upload holds: each
// is finished (remuxed when it must be), moved to its final name and
// inserted. True when the document changed; the caller holds the package's
// recovery lock and writes the document.
Result<bool> adopt_owned_webcams(json::Value& document, const std::filesystem::path& package,
                                 const std::set<std::filesystem::path>& destinations_in_use);

}  // namespace vexlo::nle::webcam
