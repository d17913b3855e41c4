/*
 * Finds the project to offer as the latest one. A recorded path that still holds a project wins
 * outright; otherwise the recording folder is scanned one level deep and the package whose
 * project.json was modified last is returned. Finding nothing is a success with an empty value,
 * not an error.
 */
#include "vexlo/nle/workspace/latest_project.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "vexlo/nle/packages/package_files.h"

namespace vexlo::nle::workspace {

using vexlo::nle::packages::has_package_extension;

namespace {

struct Candidate {
  std::filesystem::path path;
  std::int64_t written_ns = 0;
};

// Dates a package by its project.json, not by the folder itself. Nothing is returned when stat
// fails, which drops the package from the candidates.
std::optional<std::int64_t> project_written_ns(const std::filesystem::path& package) {
  struct stat st {};
  if (::stat((package / "project.json").c_str(), &st) != 0) return std::nullopt;
  // Seconds and nanoseconds merge into one sortable number: 2 s and 5 ns give 2000000005.
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

bool holds_project_file(const std::filesystem::path& package) {
  struct stat st {};
  return ::stat((package / "project.json").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Result<std::optional<std::string>> latest_nle_project_path(
    const std::optional<std::string>& recorded,
    const std::function<Result<std::filesystem::path>()>& recording_folder) {
  // Returning here means recording_folder is not called, so its failure cannot hide a usable
  // recorded project.
  if (recorded && has_package_extension(*recorded) && holds_project_file(*recorded)) return recorded;
  VX_ASSIGN_OR_RETURN(std::filesystem::path folder, recording_folder());
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::optional<std::string>();
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return make_error("NLE_LATEST_PROJECT", ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  std::vector<Candidate> kept;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (!it->is_directory(type_ec) || type_ec || !has_package_extension(it->path())) continue;
    if (auto written = project_written_ns(it->path())) kept.push_back({it->path(), *written});
  }
  // Newest first; the stable sort leaves packages with equal times in the order the directory
  // listed them.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Candidate& a, const Candidate& b) { return a.written_ns > b.written_ns; });
  if (kept.empty()) return std::optional<std::string>();
  return std::optional<std::string>(kept.front().path.string());
}

}  // namespace vexlo::nle::workspace
