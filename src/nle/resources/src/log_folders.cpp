#include "vexlo/nle/resources/log_folders.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "vexlo/core/app_paths.h"

namespace vexlo::nle::resources {
namespace {

struct LogFile {
  std::filesystem::file_time_type time;
  std::string name;
  std::uint64_t size = 0;
};

std::vector<LogFile> list_log_files(const std::filesystem::path& folder) {
  std::vector<LogFile> files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code item_ec;
    if (!it->is_regular_file(item_ec) || it->is_symlink(item_ec)) continue;
    LogFile file;
    file.name = it->path().filename().string();
    file.size = it->file_size(item_ec);
    if (item_ec) continue;
    file.time = it->last_write_time(item_ec);
    if (item_ec) continue;
    files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(),
            [](const LogFile& a, const LogFile& b) { return a.time != b.time ? a.time < b.time : a.name < b.name; });
  return files;
}

}  // namespace

Result<std::filesystem::path> app_log_dir() {
  VX_ASSIGN_OR_RETURN(std::filesystem::path local, local_app_data_dir());
  return local / "logs";
}

std::size_t trim_log_folder(const std::filesystem::path& folder, std::string_view keep, std::size_t max_files,
                            std::uint64_t max_bytes) {
  const std::vector<LogFile> files = list_log_files(folder);
  std::size_t count = files.size();
  std::uint64_t total = 0;
  for (const LogFile& file : files) total += file.size;
  std::size_t removed = 0;
  for (const LogFile& file : files) {
    if (count <= max_files && total <= max_bytes) break;
    if (file.name == keep) continue;
    std::error_code ec;
    if (!std::filesystem::remove(folder / file.name, ec) || ec) continue;
    --count;
    total -= file.size;
    ++removed;
  }
  return removed;
}

}  // namespace vexlo::nle::resources
