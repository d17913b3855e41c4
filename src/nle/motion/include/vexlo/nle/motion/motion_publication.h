#pragma once
// Publication of a render's finished files: each partial file is held so no
// writer can change it, checked to have one name, hashed, and only then
// renamed to its final path. A batch is all or nothing, and a file that an
// earlier render left at a final path survives a batch that fails.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/media/staged_output.h"
#include "vexlo/nle/motion/render_error.h"

namespace vexlo::nle::motion {

// A partial file its encoder staged and finished, and the final path it
// is published under.
struct MotionOutputPair {
  std::filesystem::path partial, final;
  media::FinishedOutput finished;
};

struct MotionOutputIdentity {
  std::string identity;  // "<device>:<inode high 32 bits>:<inode low 32 bits>"
  std::string sha256;    // 64 lower-case hex digits
  std::uint64_t size = 0;
};

// One file held for reading under a read lease (a writer that is still open
// delays it), with its identity, digest and size.
struct HeldMotionOutput {
  fs::UniqueFd fd;
  MotionOutputIdentity output;
};

// Errors (MOTION_IO): "hold output <path>: …" (also after the writer stayed
// for about 1.85 s of retries), "identify <path>: …", "<path> has <n> hard
// links", "hash output <path>: …".
Result<HeldMotionOutput> hold_output(const std::filesystem::path& path);

// The pairs in order (master first), each held, then moved by the checked
// publication of generated outputs: frozen, hashed, renamed by its own
// descriptor and proved the same file with the same bytes under its final
// name (which must end in "mov" or "webm"). On failure every final placed
// by this batch is gone, any file it had replaced is back, and no partial
// remains. Errors: hold_output's and "publish <final path>: <code>" with
// the publication's GENERATED_OUTPUT_* or PROXY_OUTPUT_* code.
Result<std::vector<MotionOutputIdentity>> publish_outputs(std::vector<MotionOutputPair> pairs);

// Deletes a file; a missing one counts as deleted. Up to 20 attempts with
// pauses of 25, 50, 75, then 100 ms; nothing is reported.
void remove_file_with_retries(const std::filesystem::path& path);

}  // namespace vexlo::nle::motion
