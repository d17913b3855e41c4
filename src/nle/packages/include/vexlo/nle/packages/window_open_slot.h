#pragma once
// The editor window's update section: while an opening of the editor window
// is in progress (or one failed half way) an update preparation may not
// freeze the window, and while the window is frozen no opening may begin.
// Its lock is held only to check and change the count or the marks.

#include <cstdint>
#include <limits>
#include <mutex>
#include <utility>

#include "vexlo/core/result.h"

namespace vexlo::nle::packages {

class NleWindowSection;

// A counted opening; giving it back (destruction) lowers the count, and sets
// the failed-open mark when its thread is unwinding from an exception.
class NleWindowOpenSlot {
 public:
  NleWindowOpenSlot(NleWindowOpenSlot&& other) noexcept
      : section_(std::exchange(other.section_, nullptr)), unwinding_(other.unwinding_) {}
  NleWindowOpenSlot& operator=(NleWindowOpenSlot&&) = delete;
  ~NleWindowOpenSlot();

 private:
  friend class NleWindowSection;
  NleWindowOpenSlot(NleWindowSection* section, int unwinding) : section_(section), unwinding_(unwinding) {}
  NleWindowSection* section_;
  int unwinding_;
};

class NleWindowSection {
 public:
  // "NLE_UPDATE_WINDOW_FROZEN" while frozen; "NLE_UPDATE_WINDOW_OPENS_EXHAUSTED"
  // at the largest count. A refusal changes nothing.
  Result<NleWindowOpenSlot> begin_nle_window_open();
  // The opener's failure, recorded under the section's lock.
  void mark_failed_open();
  // The update preparation's step: "NLE_UPDATE_WINDOW_OPEN_BUSY" while an
  // opening is counted or one failed; otherwise the section is frozen.
  Status freeze_nle_window_for_update();
  void unfreeze();

  std::uint64_t pending_opens() const;
  bool failed_open() const;
  void set_pending_for_test(std::uint64_t count);

 private:
  friend class NleWindowOpenSlot;
  mutable std::mutex mu_;
  bool frozen_ = false;
  std::uint64_t pending_ = 0;
  bool failed_ = false;
};

}  // namespace vexlo::nle::packages
