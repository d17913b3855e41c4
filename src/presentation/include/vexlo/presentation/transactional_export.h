#pragma once
// The partial file of one presentation export. The page's encoded bytes go
// into a file created exclusively beside the destination, under the held
// folder descriptor; it reaches the destination name only by one rename, so
// an earlier file there stays as it was whatever happens to the export.
// Before every step that acts on a name, the name must still be the file we
// hold (fstatat of the name against fstat of the descriptor).
//
// Every operation but create tries the lock once and never waits: a step
// that finds it held fails as busy. A fault escaping a step poisons it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/media/media_types.h"

namespace vexlo::presentation {

enum class ExportState : std::uint8_t { Writing, Validated, Failed, Committed, Aborted };
std::string_view export_state_name(ExportState state);

// Exports above this are refused: the page has no business writing more.
inline constexpr std::uint64_t kMaxExportBytes = 64ull << 30;
// Free space an export folder must have at begin.
inline constexpr std::uint64_t kMinExportFreeSpace = 64ull << 20;

inline constexpr std::string_view kExportErrorCode = "PRESENTATION_EXPORT";
std::string export_busy_text();
std::string export_cleanup_unknown_text();
std::string export_invalid_paths_text();
std::string export_position_text();
std::string export_invalid_state_text(ExportState state);
std::string export_incomplete_text(std::uint64_t size, std::uint64_t extent);

struct ExportSnapshot {
  std::string partial_path;
  std::string destination_path;
  std::uint64_t extent = 0;
  ExportState state = ExportState::Writing;
};

class TransactionalExport {
 public:
  // Both absolute, distinct, in one folder; the partial is created with
  // O_CREAT|O_EXCL|O_NOFOLLOW under the held folder.
  static Result<std::unique_ptr<TransactionalExport>> create(const std::string& partial_path,
                                                            const std::string& destination_path);
  TransactionalExport(const TransactionalExport&) = delete;
  TransactionalExport& operator=(const TransactionalExport&) = delete;

  Status write(std::uint64_t position, std::string_view bytes);
  Result<ExportSnapshot> finalize();
  Result<std::string> publish();
  Status abort();
  Result<ExportSnapshot> snapshot();
  // A new read descriptor on the validated MP4, for the media registry.
  Result<media::FrozenMediaOutput> open_validated();

 private:
  TransactionalExport() = default;
  template <class F>
  auto locked(F&& body) -> decltype(body());
  // 0 when `name` under the held folder is the open file `fd`; an errno, or
  // kNotHeld when it names another file.
  static constexpr int kNotHeld = -1;
  int names_held(const std::string& name, int fd) const;
  static std::string held_text(int outcome);
  Status verify_partial() const;
  bool covered() const;

  std::string partial_path_, destination_path_, parent_path_, partial_name_, destination_name_;
  fs::UniqueFd parent_;
  std::mutex mutex_;
  bool poisoned_ = false;
  fs::UniqueFd partial_;
  std::uint64_t extent_ = 0;
  std::map<std::uint64_t, std::uint64_t> written_;  // start -> end, merged, non-overlapping
  ExportState state_ = ExportState::Writing;
};

}  // namespace vexlo::presentation
