// The program killed with SIGKILL while FFmpeg cleans up a clip's sound: a
// child process of the test runs the job (the command's body over the
// program's states) and is killed once FFmpeg runs; FFmpeg does not outlive
// it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "../nle_jobs/recording_host.h"
#include "../nle_packages/package_fixture.h"
#include "../core/tool_run.h"
#include "vexlo/media/admission_forms.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/held_media_child.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/packages/package_create.h"
#include "vexlo/nle/reels_audio/enhancement.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/app/program_states.h"

namespace vexlo::nle {

using vexlo::jobs::manage_nle_state;
using vexlo::nle::packages::create_nle_package;

namespace {

namespace stdfs = std::filesystem;

struct ProcState {
  pid_t parent = 0;
  std::string comm;
  char state = 0;
};
std::optional<ProcState> read_proc(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  const auto open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || line.size() < close + 4) return std::nullopt;
  ProcState s;
  s.comm = line.substr(open + 1, close - open - 1);
  std::sscanf(line.c_str() + close + 2, "%c %d", &s.state, &s.parent);
  return s;
}

std::optional<pid_t> ffmpeg_child_of(pid_t parent) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return std::nullopt;
  std::optional<pid_t> found;
  while (dirent* e = ::readdir(proc)) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    auto s = read_proc(pid);
    if (s && s->parent == parent && s->comm == "ffmpeg" && s->state != 'Z') found = pid;
  }
  ::closedir(proc);
  return found;
}

// The child's whole life: the package, the window's source, the job.
[[noreturn]] void run_program(const stdfs::path& package, const stdfs::path& source) {
  testing::RecordingHost host;
  vexlo::app::ProgramStates states;
  commands::App app(host);
  auto state = manage_nle_state(app, states, states);
  auto safety = std::make_shared<update_safety::UpdateSafety>(update_safety::UpdateSafety::create());
  auto approvals = std::make_shared<media::PackageMediaApprovals>();
  auto registry = std::make_shared<media::LocalMediaRegistry>();
  states.update_safety = safety;
  states.package_approvals = approvals;
  states.media_registry = registry;
  auto store = media::resolve_local_media_grants_dir();
  if (!store.ok() || !media::bind_window_to_package(*approvals, *store, *registry, "nle-editor", package.string()).ok())
    std::_Exit(3);
  auto token = media::bind_package_media_owner(*approvals, *registry, "nle-editor");
  if (!token.ok() || !registry->admit_media_file(token->token, source.string(), media::MediaKind::Audio).ok())
    std::_Exit(4);
  fs::UniqueFd fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  const std::string fingerprint = *media::partial_media_fingerprint(fd.get(), stdfs::file_size(source));
  auto job = reels_audio::start_reels_audio_enhancement({app, *state, *approvals, *registry, *safety, "nle-editor"},
                                                        {package.string(), source.string(), fingerprint, 1, true});
  if (!job.ok()) std::_Exit(5);
  for (;;) ::pause();
}

TEST(ProgramKilledDuringSoundCleanUp, FfmpegEndsWithIt) {
  const stdfs::path data = testing::scratch_dir("reels-audio-kill");
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (data / "config").c_str(), 1);
  const stdfs::path package = data / "Reel.vexlo";
  ASSERT_TRUE(create_nle_package(package, testing::valid_document(1)).ok());
  const stdfs::path source = package / "media" / "owned" / "long.wav";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i anoisesrc=duration=300:sample_rate=48000 "
                         "-c:a pcm_s16le '" + source.string() + "'").c_str()),
            0);
  // No thread of this test process runs at the fork.
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) run_program(package, source);

  std::optional<pid_t> ffmpeg;
  int status = 0;
  while (!(ffmpeg = ffmpeg_child_of(program))) {
    ASSERT_EQ(::waitpid(program, &status, WNOHANG), 0) << "the program ended early: " << status;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(program, SIGKILL), 0);
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  // FFmpeg is told to end by the death of the thread that started it; the
  // test's own time limit bounds this wait. An orphan is reaped by init.
  for (;;) {
    auto s = read_proc(*ffmpeg);
    if (!s || s->comm != "ffmpeg" || s->state == 'Z') break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Reported, not asserted: a loaded machine decides the figure.
  std::printf("kill to FFmpeg gone: %lld ms\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::steady_clock::now() - killed).count()));
}

}  // namespace
}  // namespace vexlo::nle
