#pragma once
// The editor window inventory an update preflight freezes: the editor
// window, the document owners bound to it and owner changes in flight.
// Frozen at a generation with a witness of what it held; the check fails
// once the inventory looks different or an owner change was refused
// meanwhile.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexlo/nle/saving/window_owners.h"

namespace vexlo::nle::saving {

struct WindowInventoryWitness {
  struct Owner {
    std::string label;
    update_safety::WindowIdentity window;
    std::uint64_t serial = 0;
    bool retired = false;
    bool operator==(const Owner&) const = default;
  };
  std::vector<std::string> present;  // "nle-editor" while it exists
  std::vector<Owner> owners;  // the editor's document owners, then the reels owners
  std::optional<update_safety::WindowIdentity> registered;
  bool operator==(const WindowInventoryWitness&) const = default;
};

class NleWindowInventoryHold;

// One admitted opening of the editor window. Released without mark_done()
// (the open failed, or its thread unwound) it leaves the inventory marked
// interrupted for the rest of the run: what a failed opening left of the
// window is not known, so no update is prepared behind it, however many
// openings succeed afterwards.
class NleWindowOpenGuard {
 public:
  NleWindowOpenGuard(NleWindowOpenGuard&& o) noexcept : hold_(std::exchange(o.hold_, nullptr)), done_(o.done_) {}
  NleWindowOpenGuard& operator=(NleWindowOpenGuard&&) = delete;
  ~NleWindowOpenGuard();
  void mark_done() { done_ = true; }

 private:
  friend class NleWindowInventoryHold;
  explicit NleWindowOpenGuard(NleWindowInventoryHold* hold) : hold_(hold) {}
  NleWindowInventoryHold* hold_;
  bool done_ = false;
};

class NleWindowInventoryHold {
 public:
  // Held around every whole opening and closing of the editor window and
  // taken by prepare() and check() before the section itself, so a freeze
  // never sees a window half built.
  std::mutex& workspace_lock() { return workspace_mu_; }
  bool open_interrupted();

  // Admits one opening of the editor window (the hold outlives the guard):
  // "NLE_UPDATE_WINDOW_FROZEN", "NLE_UPDATE_WINDOW_OPENS_EXHAUSTED".
  Result<NleWindowOpenGuard> begin_nle_window_open();
  // The generation it is frozen at: "NLE_UPDATE_WINDOW_ALREADY_FROZEN",
  // "NLE_UPDATE_WINDOW_OPEN_BUSY" (an open in flight or one that failed),
  // "NLE_UPDATE_WINDOW_OWNER_BUSY", "NLE_UPDATE_WINDOW_TOKEN_UNAVAILABLE"
  // (the editor window exists but is not tracked), "NLE_UPDATE_WINDOW_OWNER_MISMATCH",
  // "NLE_UPDATE_WINDOW_GENERATION_EXHAUSTED".
  Result<std::uint64_t> prepare(const NleSavingServices& s);
  // "NLE_UPDATE_WINDOW_STALE_GENERATION", "NLE_UPDATE_WINDOW_CHANGED".
  Status check(const NleSavingServices& s, std::uint64_t generation);
  Status release(const NleSavingServices& s, std::uint64_t generation);
  void set_next_generation_for_test(std::uint64_t value);
  void set_opens_for_test(std::uint64_t count);

 private:
  friend class NleWindowOpenGuard;
  std::mutex workspace_mu_;
  std::mutex mu_;
  std::uint64_t opens_in_progress_ = 0;
  bool open_interrupted_ = false;
  std::optional<std::uint64_t> frozen_;
  std::optional<WindowInventoryWitness> witness_;
  std::uint64_t next_generation_ = 0;
  bool changed_ = false;
};

}  // namespace vexlo::nle::saving
