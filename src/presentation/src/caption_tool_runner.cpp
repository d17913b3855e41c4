// The caption tools as child processes: the first existing candidate is
// started in a process group of its own, its standard error is kept (the
// last part of it: the recogniser logs a lot before it says what failed),
// and a tool that outlives the time limit is killed with everything it
// started.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "vexlo/core/io_error.h"
#include "vexlo/core/text.h"
#include "vexlo/media/media_types.h"
#include "vexlo/platform/process_info.h"
#include "vexlo/presentation/caption_generation.h"
#include "vexlo/runtime/media_process.h"
#include "vexlo/runtime/stderr_tail.h"

namespace vexlo::presentation {
namespace {

namespace stdfs = std::filesystem;

constexpr std::size_t kStderrKept = 16 * 1024;
constexpr auto kPollInterval = std::chrono::milliseconds(25);

// The folders beside the program that may hold a tool, as shipped
// ("resources/...") or as built.
const char* const kBesideProgram[] = {"", "resources", "ffmpeg", "whisper", "resources/ffmpeg", "resources/whisper"};

std::string limit_text(std::chrono::milliseconds limit) {
  using namespace std::chrono;
  if (limit >= minutes(1) && limit % minutes(1) == milliseconds(0))
    return std::to_string(duration_cast<minutes>(limit).count()) + " minutes";
  if (limit % seconds(1) == milliseconds(0)) return std::to_string(duration_cast<seconds>(limit).count()) + " seconds";
  return std::to_string(limit.count()) + " ms";
}

// A candidate that is missing, or a folder of that name, is passed over.
bool is_candidate_file(const stdfs::path& path, int& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = errno;
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = ENOENT;
    return false;
  }
  return true;
}

Status wait_for_tool(runtime::MediaChild& child, const std::string& path, std::chrono::milliseconds limit) {
  runtime::StderrTail stderr_tail(std::move(child.stderr_reader), kStderrKept);
  if (Status started = stderr_tail.start(); !started.ok()) {
    (void)runtime::terminate_media_job(child);
    (void)runtime::await_media_child_tree_exit(child);
    return io::other(path + ": " + started.error().message);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto status = runtime::poll_media_job(child);
    if (!status.ok()) {
      (void)runtime::terminate_media_job(child);
      return io::other(path + ": " + status.error().message);
    }
    if (status->exited) {
      if (status->exit_code == 0) return {};
      const std::string text(trim_unicode_whitespace(media::path_text(stderr_tail.bytes())));
      if (!text.empty()) return io::other(text);
      return io::other(path + " exited with exit status: " + std::to_string(status->exit_code));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      (void)runtime::terminate_media_job(child);
      (void)runtime::await_media_child_tree_exit(child);
      return io::other(path + " did not finish within " + limit_text(limit));
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace

CaptionToolPlaces default_caption_tool_places() {
  CaptionToolPlaces places;
  if (const auto exe = platform::executable_path()) places.program_dir = stdfs::path(*exe).parent_path();
  return places;
}

std::vector<stdfs::path> caption_tool_candidates(const CaptionToolPlaces& places, const std::string& name) {
  std::vector<stdfs::path> out;
  if (places.program_dir.is_absolute())
    for (const char* folder : kBesideProgram) out.push_back(places.program_dir / folder / name);
  if (name == "ffmpeg")
    for (const auto& dir : places.system_ffmpeg_dirs)
      if (dir.is_absolute()) out.push_back(dir / name);
  for (auto& path : out) path = path.lexically_normal();
  return out;
}

Status run_local_caption_tool(const CaptionToolPlaces& places, const std::string& name,
                              const std::vector<std::string>& arguments) {
  std::string tried;
  for (const stdfs::path& candidate : caption_tool_candidates(places, name)) {
    const std::string path = media::path_text(candidate.native());
    int missing = 0;
    if (!is_candidate_file(candidate, missing)) {
      tried += (tried.empty() ? "" : ", ") + ("start " + path + ": " + io::errno_text(missing));
      continue;
    }
    runtime::MediaCommand command;
    command.program = candidate.native();
    command.arguments = arguments;
    command.working_directory = candidate.parent_path().native();
    auto child = runtime::spawn_media_process_default(command);
    if (!child.ok()) return io::other("start " + path + ": " + child.error().message);
    return wait_for_tool(*child, path, places.time_limit);
  }
  return io::other("local caption runtime was not found (" + tried + ")");
}

}  // namespace vexlo::presentation
