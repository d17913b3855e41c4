/*
 * Finds the program's own folder and its resource folder, asking the file system anew on each
 * call.
 */
#include "vexlo/nle/resources/app_resources.h"

#include <system_error>

#include "vexlo/platform/process_info.h"

#ifndef VEXLO_RESOURCES_DEV_DIR
// An empty value switches the development fallback off.
#define VEXLO_RESOURCES_DEV_DIR ""
#endif

namespace vexlo::nle::resources {
namespace {

bool is_folder(const std::filesystem::path& path) {
  std::error_code ec;
  // With the error code overload, a path that cannot be examined counts as no folder instead of
  // throwing.
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

std::optional<std::filesystem::path> program_folder() {
  const std::optional<std::string> exe = platform::executable_path();
  if (!exe) return std::nullopt;
  const std::filesystem::path path(*exe);
  if (!path.has_parent_path()) return std::nullopt;
  return path.parent_path();
}

std::optional<std::filesystem::path> app_resource_dir() {
  if (auto folder = program_folder(); folder && is_folder(*folder / "resources")) return *folder / "resources";
  const std::filesystem::path dev(VEXLO_RESOURCES_DEV_DIR);
  if (!dev.empty() && is_folder(dev)) return dev;
  return std::nullopt;
}

}  // namespace vexlo::nle::resources
