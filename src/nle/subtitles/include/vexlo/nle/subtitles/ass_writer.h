#pragma once
// The buffered writer of the export's subtitle file: one 8 KiB buffer, so
// the many short event lines cost few system writes. A write error is the
// system's text; a writer over memory serves tests and previews.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"

namespace vexlo::nle::subtitles {

inline constexpr const char* kTelemetryAssCode = "NLE_TELEMETRY_ASS";

class AssWriter {
 public:
  static constexpr std::size_t kBufferBytes = 8192;

  // Creates or truncates the file (a symbolic link is not followed).
  static Result<AssWriter> create(const std::filesystem::path& path);
  // Writes into `out` instead of a file.
  static AssWriter to_memory(std::string& out);
  // Writes to a descriptor the caller keeps open (tests of write failures).
  static AssWriter to_descriptor(int fd);

  AssWriter(AssWriter&&) noexcept = default;
  AssWriter& operator=(AssWriter&&) noexcept = default;

  Status write(std::string_view text);
  // Hands the buffered bytes to the file; no flush to disk is asked for.
  Status flush();
  Status close();

 private:
  AssWriter() = default;
  Status drain();

  fs::UniqueFd owned_;
  int fd_ = -1;
  std::string* memory_ = nullptr;
  std::string buffer_;
};

}  // namespace vexlo::nle::subtitles
