/*
 * Maps a job kind to the pool that limits it, with one shared pool for unlisted kinds, and gives
 * slots back.
 */
#include "vexlo/jobs/kind_pools.h"

namespace vexlo::jobs {

void JobKindSlot::release() {
  if (pool_ == nullptr) return;
  {
    std::lock_guard lock(pool_->mu);
    if (pool_->in_use > 0) --pool_->in_use;
  }
  pool_->freed.notify_all();
  // A second release then does nothing.
  pool_ = nullptr;
}

JobKindPool& JobKindPools::pool_for(std::string_view key) {
  if (key == "analysis") return analysis_;
  if (key == "proxy") return proxy_;
  if (key == "export") return export_;
  if (key == "audio-sync") return audio_sync_;
  if (key == "motion-render") return motion_render_;
  return shared_;
}

}  // namespace vexlo::jobs
