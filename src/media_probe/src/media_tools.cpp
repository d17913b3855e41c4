/*
 * Turns a media tool's name into a path or a command. Known folders are tried in a fixed order,
 * with PATH as the fallback. Nothing is cached, so each call looks at the environment and the disk
 * again.
 */
#include "vexlo/media_probe/media_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "vexlo/media/held_media_child.h"
#include "vexlo/platform/process_info.h"

#ifndef VEXLO_FFMPEG_DEV_DIR
#define VEXLO_FFMPEG_DEV_DIR ""
#endif

namespace vexlo::media_probe {

namespace {

// stat follows symbolic links, so a link to a tool counts, while a folder of that name does not.
bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::vector<std::string> media_tool_candidates(std::string_view name) {
  std::vector<std::string> out;
  const std::string file(name);
  if (const char* dir = std::getenv("VEXLO_FFMPEG_DIR")) out.push_back(std::string(dir) + "/" + file);
  // With the program in /opt/app, ffprobe is looked for at /opt/app/ffmpeg/ffprobe: the folder is
  // called ffmpeg for both tools. An unknown program path skips these two candidates.
  if (const auto exe = platform::executable_path(); exe && std::filesystem::path(*exe).has_parent_path()) {
    const std::string folder = std::filesystem::path(*exe).parent_path().string();
    out.push_back(folder + "/ffmpeg/" + file);
    out.push_back(folder + "/resources/ffmpeg/" + file);
  }
  if (constexpr std::string_view dev_dir = VEXLO_FFMPEG_DEV_DIR; !dev_dir.empty())
    out.push_back(std::filesystem::path(dev_dir).append(file).string());
  return out;
}

Result<std::string> locate_media_tool(std::string_view name) {
  for (const std::string& candidate : media_tool_candidates(name))
    if (is_regular_file(candidate)) return candidate;
  // The spawner takes absolute paths only: a bare name is resolved here.
  return media::find_media_program(name);
}

Result<runtime::MediaCommand> build_media_tool_command(std::string_view name) {
  VX_ASSIGN_OR_RETURN(auto program, locate_media_tool(name));
  runtime::MediaCommand command;
  command.program = std::move(program);
  return command;
}

}  // namespace vexlo::media_probe
