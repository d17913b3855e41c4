#include "vexlo/updater/guardian_join.h"

#include <mutex>

#include "vexlo/core/thread_group.h"
#include "vexlo/platform/process.h"
#include "vexlo/platform/process_info.h"
#include "vexlo/platform/stop_pipe.h"
#include "vexlo/updater/guardian_launcher.h"

namespace vexlo::updater {
namespace {

struct GuardianJoins {
  std::mutex mutex;
  std::optional<platform::StopPipe> stop;  // made with the first join
  ThreadGroup threads{kGuardianJoinThreadName};
};

GuardianJoins& joins() {
  // Lives as long as the process: a release may come from any thread until
  // the program's end joins what it started.
  static GuardianJoins* all = new GuardianJoins();
  return *all;
}

void join_guardian_and_clean(int pid, int stop, std::optional<GuardianFolder>& folder) {
  platform::set_current_thread_name(kGuardianJoinThreadName);
  auto ended = platform::wait_for_session_child_unless_stopped(pid, stop);
  if (ended.ok() && !*ended) return;  // the program ends first: the folder stays
  if (!folder) return;
  if (!ended.ok()) {
    record_guardian_cleanup_unconfirmed();
    return;  // still marked in use: let go without cleaning
  }
  folder->set_in_use(false);
  if (!folder->clean().ok()) record_guardian_cleanup_unconfirmed();
  // A second attempt is made by the folder's own release.
  folder.reset();
}

}  // namespace

bool start_guardian_join(int pid, std::shared_ptr<std::optional<GuardianFolder>> folder) {
  GuardianJoins& all = joins();
  std::lock_guard lock(all.mutex);
  if (!all.stop) {
    auto made = platform::StopPipe::make();
    if (!made.ok()) return false;
    all.stop.emplace(std::move(*made));
  }
  const int stop = all.stop->fd();
  return all.threads.start([pid, stop, folder = std::move(folder)] { join_guardian_and_clean(pid, stop, *folder); })
      .ok();
}

void end_guardian_joins() {
  GuardianJoins& all = joins();
  {
    std::lock_guard lock(all.mutex);
    if (all.stop) all.stop->give();
  }
  all.threads.close();
}

}  // namespace vexlo::updater
