#pragma once
// How many jobs of one class run at once: "analysis" two, "proxy", "export",
// "audio-sync" and "motion-render" one each, and one place shared by every
// other key (caption generation and the caption model download both ask
// with "captions").

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <utility>

namespace vexlo::jobs {

struct JobKindPool {
  explicit JobKindPool(std::size_t limit) : limit(limit) {}
  std::mutex mu;
  std::condition_variable freed;
  std::size_t in_use = 0;
  std::size_t limit;
};

// A held place; dropping it gives the place back and wakes one waiter.
class JobKindSlot {
 public:
  explicit JobKindSlot(JobKindPool* pool) : pool_(pool) {}
  JobKindSlot(JobKindSlot&& o) noexcept : pool_(std::exchange(o.pool_, nullptr)) {}
  JobKindSlot& operator=(JobKindSlot&& o) noexcept {
    if (this != &o) {
      release();
      pool_ = std::exchange(o.pool_, nullptr);
    }
    return *this;
  }
  ~JobKindSlot() { release(); }

 private:
  void release();
  JobKindPool* pool_;
};

class JobKindPools {
 public:
  JobKindPool& pool_for(std::string_view key);

 private:
  JobKindPool analysis_{2};
  JobKindPool proxy_{1};
  JobKindPool export_{1};
  JobKindPool audio_sync_{1};
  JobKindPool motion_render_{1};
  JobKindPool shared_{1};
};

}  // namespace vexlo::jobs
