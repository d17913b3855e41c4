#pragma once
// A finished quick recording's file kept under watch: an open reader plus
// the file's identity, length and SHA-256 at hold time, so that later steps
// (above all an update preparation) can prove the file is still, byte for
// byte, the one the recorder wrote.

#include <cstdint>
#include <string>

#include "vexlo/core/digest.h"
#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/media/media_types.h"
#include "vexlo/media/staged_output.h"

namespace vexlo::recording_session {

inline constexpr const char* kQuickOutputHold = "QUICK_OUTPUT_HOLD";
inline constexpr const char* kQuickOutputMetadata = "QUICK_OUTPUT_METADATA";
inline constexpr const char* kQuickOutputChanged = "QUICK_OUTPUT_CHANGED";
inline constexpr const char* kQuickOutputRead = "QUICK_OUTPUT_READ";

struct HeldQuickOutput {
  std::string path;
  media::MediaKind kind = media::MediaKind::Video;  // video or audio
  std::string identity;                             // "device:inode-high:inode-low"
  fs::UniqueFd handle;
  std::uint64_t length = 0;
  Sha256Digest sha256{};
};

// The writer's record of a file it has published at `final_path`: the hold
// is of that very file, with the length and time its writer recorded.
Result<HeldQuickOutput> hold_quick_output(const media::FinishedOutput& finished, const std::string& final_path,
                                          media::MediaKind kind);
Result<HeldQuickOutput> rehold_quick_output(const HeldQuickOutput& held);
Status verify_quick_output(const HeldQuickOutput& held);
// Exactly `expected_length` bytes from the start, then the end of the file.
Result<Sha256Digest> hash_quick_output_content(int fd, std::uint64_t expected_length);

}  // namespace vexlo::recording_session
