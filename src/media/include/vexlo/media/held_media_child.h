#pragma once
// How a job's child processes (FFmpeg, FFprobe) read a held input: never by
// the file's name, always through a reader of exactly the held bytes given
// as the child's standard input.
//
// FFmpeg here has no "fd:" protocol, so a held input is written as
//   -nostdin -protocol_whitelist file -i /proc/self/fd/0
// with the reader as standard input: /proc/self/fd/0 reopens the held inode,
// so a file renamed over the original path is never read. FFprobe takes the
// same arguments without "-nostdin".

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/media/held_media_input.h"

namespace vexlo::media {

inline constexpr std::uint64_t kPartialFingerprintPrefix = 1024 * 1024;

// A file the program owns, passed by name, or a held input.
struct MediaInputPath {
  std::string path;
};
using MediaInputRef = std::variant<MediaInputPath, const HeldMediaInput*>;

// Appends the input arguments (after the caller's global options, before its
// output options). For a held input `stdin_fd` receives the reader that must
// become the child's standard input (MEDIA_INPUT_REOPEN when it cannot be
// made; the arguments stay appended and the caller abandons the command).
Status append_ffmpeg_input_args(const MediaInputRef& input, std::vector<std::string>& args, fs::UniqueFd& stdin_fd);

// {"bytes", "modifiedNs" (decimal text, null before 1970), "object" (held:
// file identity) or "path" (by name: canonical path)} in that order.
Result<std::string> describe_media_input(const MediaInputRef& input);

// SHA-256 over the first min(length, 1 MiB) bytes followed by the length as
// eight little-endian bytes, lower-case hex. A short file fails with "failed
// to fill whole buffer".
Result<std::string> partial_media_fingerprint(int fd, std::uint64_t length);

// The stream part of an editor asset probe (kind, durationUs, width, height,
// frameRate, codec, variableFrameRate, audioChannels, sampleRate, hasAlpha),
// by FFprobe on a path or on a held input.
Result<json::Value> probe_media_streams(const MediaInputRef& input);

// The held input checked unchanged (MEDIA_SOURCE_CHANGED), fingerprinted and
// probed: the whole editor asset probe with path, byteLength,
// modifiedTimeMs, partialSha256 and offline (false) filled in.
Result<json::Value> prepare_held_input_for_child(const HeldMediaInput& input);

// An absolute program path found on PATH, or the name's refusal.
Result<std::string> find_media_program(std::string_view name);

}  // namespace vexlo::media
