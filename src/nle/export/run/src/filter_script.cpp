/*
 * Writes the FFmpeg filter graph to a time-stamped file in the scratch folder and returns its
 * path, or deletes the subtitle file and returns an error.
 */
#include "vexlo/nle/export/run/filter_script.h"

#include <fcntl.h>

#include <chrono>
#include <system_error>

#include "vexlo/core/file_at.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/time_format.h"

namespace vexlo::nle::export_run {

Result<std::filesystem::path> write_export_filter_script(const std::filesystem::path& scratch_folder,
                                                         std::string_view script,
                                                         const std::optional<std::filesystem::path>& subtitle_file) {
  auto nanos = unix_nanos(std::chrono::system_clock::now());
  const unsigned __int128 limit = static_cast<unsigned __int128>(~std::uint64_t{0});
  // A clock error or a time beyond 64 bits falls back to "0"; the file is opened with truncation,
  // so an existing one of that name is overwritten.
  const std::string stamp = nanos.ok() && *nanos <= limit ? u128_to_string(*nanos) : "0";
  const std::filesystem::path path = scratch_folder / ("vexlo-filter-" + stamp + ".txt");
  // The lambda gathers every early return into one Status, so that each failure passes through the
  // subtitle cleanup below.
  Status wrote = [&]() -> Status {
    VX_ASSIGN_OR_RETURN(auto parts, fs::split_parent(path));
    VX_ASSIGN_OR_RETURN(fs::UniqueFd dir, fs::open_dir(parts.parent));
    // O_NOFOLLOW refuses a symbolic link under this name, and mode 0600 limits a new file to its
    // owner.
    const int fd = ::openat(dir.get(), parts.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return io::from_errno(errno);
    fs::UniqueFd file(fd);
    return fs::write_all(file.get(), script);
  }();
  if (!wrote.ok()) {
    if (subtitle_file) {
      std::error_code ignored;
      std::filesystem::remove(*subtitle_file, ignored);
    }
    return make_error("EXPORT_RENDER_GRAPH", "Write export render graph: " + wrote.error().message);
  }
  return path;
}

}  // namespace vexlo::nle::export_run
