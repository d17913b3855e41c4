#include "session_folder_cleanup.h"

#include <condition_variable>
#include <mutex>

#include "vexlo/core/thread_group.h"
#include "vexlo/nle/motion/session_folder.h"
#include "vexlo/platform/process_info.h"

namespace vexlo::nle::motion {
namespace {

constexpr int kLateAttempts = 240;

struct FolderCleanups {
  std::mutex mutex;
  std::condition_variable stopped_changed;
  bool stopped = false;
  ThreadGroup threads{"vexlo-motion-cleanup"};

  // Waits `pause` unless the clean-ups end first; true to go on.
  bool wait(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex);
    return !stopped_changed.wait_for(lock, pause, [&] { return stopped; });
  }
};

FolderCleanups& cleanups() {
  // Lives as long as the process: a session folder may be released on any
  // thread until the program's end joins what was started.
  static FolderCleanups* all = new FolderCleanups();
  return *all;
}

}  // namespace

void clean_up_session_folder_later(const std::filesystem::path& path) {
  FolderCleanups& all = cleanups();
  (void)all.threads.start([&all, path] {
    platform::set_current_thread_name("vexlo-motion-cl");
    (void)remove_folder_with_pauses(path, kLateAttempts, [&all](std::chrono::milliseconds d) { return all.wait(d); });
  });
}

void end_session_folder_cleanups() {
  FolderCleanups& all = cleanups();
  {
    std::lock_guard lock(all.mutex);
    all.stopped = true;
  }
  all.stopped_changed.notify_all();
  all.threads.close();
}

}  // namespace vexlo::nle::motion
