#pragma once
// The processor time a media tool's tree has used, to tell a child that
// works in silence from one that waits.
//
// A child that writes nothing may still be working: a heavy filter graph
// makes its first frame without a word, and media tools run below normal
// priority, so on a busy machine a silence lasts several times as
// long as on an idle one. Only a child that idles through a whole limit
// (blocked on a pipe, a lock or a device) has stopped.

#include <chrono>

#include "vexlo/runtime/media_process.h"

namespace vexlo::runtime {

// The processor time the tree's living processes have used so far: its main
// process and the members recorded until now.
std::chrono::nanoseconds media_job_processor_time(const MediaChild& child);

// A stretch of a child's run (a silence) and the processor time its
// tree had used when it began. A tree that used at least a twentieth of one
// processor over a limit's length was working.
class MediaChildStretch {
 public:
  explicit MediaChildStretch(const MediaChild& child) { restart(child); }
  // A new stretch from now.
  void restart(const MediaChild& child);
  std::chrono::steady_clock::time_point since() const { return since_; }
  // True once the stretch has lasted `limit` without the tree working; a
  // tree that worked through it starts a new stretch instead.
  bool idle_for(const MediaChild& child, std::chrono::nanoseconds limit);

 private:
  std::chrono::steady_clock::time_point since_;
  std::chrono::nanoseconds used_at_start_{0};
};

}  // namespace vexlo::runtime
