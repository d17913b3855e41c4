/*
 * Gives the tests a registry whose time and starting contents they control. Populated builds the
 * registry on a FakeClock and registers one window and three owners, all with identities kept for
 * later calls. A test then calls begin to open a preparation, ack_all to save every owner's
 * resources and report them ready, and moves the clock to reach a deadline. take unwraps results
 * that must succeed, while text_of turns any result into a string that can be compared.
 */
#pragma once
// Shared helpers of the update-safety tests: a clock the test moves by hand
// and a registry populated the way start-up populates it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vexlo/update_safety/update_safety.h"

namespace vexlo::update_safety::testing {

class FakeClock {
 public:
  // The function holds its own references to the shared state, not to this object. So set and
  // overflow still reach a registry that was created earlier, and the function stays valid if the
  // FakeClock is moved or destroyed. The values are atomic because the registry may read the clock
  // from several threads.
  Clock fn() const {
    auto now = now_;
    auto overflow = overflow_;
    return [now, overflow]() -> std::optional<std::uint64_t> {
      if (overflow->load()) return std::nullopt;
      return now->load();
    };
  }
  void set(std::uint64_t ms) { now_->store(ms); }
  void advance(std::uint64_t ms) { now_->fetch_add(ms); }
  void overflow(bool on) { overflow_->store(on); }
  std::uint64_t now() const { return now_->load(); }

 private:
  // Time starts at 1000, so a preparation begun at once with the default 30000 ms ends at 31000,
  // the value the deadline tests set.
  std::shared_ptr<std::atomic<std::uint64_t>> now_ = std::make_shared<std::atomic<std::uint64_t>>(1000);
  std::shared_ptr<std::atomic<bool>> overflow_ = std::make_shared<std::atomic<bool>>(false);
};

template <class T>
T take(Result<T> r) {
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : text_of_error(r.error()));
  return std::move(r).value();
}

// One comparison against this string checks both the outcome and the exact error.
inline std::string text_of(const Status& s) { return s.ok() ? "ok" : text_of_error(s.error()); }
template <class T>
std::string text_of(const Result<T>& r) {
  return r.ok() ? "ok" : text_of_error(r.error());
}

// The registry as start-up leaves it: the preferences and user-library
// owners, the main window declaring role 0 with its image-editor owner.
struct Populated {
  // Must stay declared before safety, because members are initialised in declaration order and
  // safety calls clock.fn().
  FakeClock clock;
  UpdateSafety safety = UpdateSafety::create_with_clock(clock.fn());
  WindowIdentity main;
  OwnerIdentity preferences, library, editor;
  CallerIdentity prefs_caller = CallerIdentity::native(NativeComponent::Preferences);
  CallerIdentity library_caller = CallerIdentity::native(NativeComponent::UserLibrary);
  // Empty until the constructor has registered the window, since this caller is built from the
  // window's identity.
  std::optional<CallerIdentity> main_caller;

  Populated() {
    // The window comes first: its roles, its caller and the editor owner are all built on the
    // identity returned here.
    main = take(safety.register_update_window("main", 0));
    EXPECT_TRUE(safety.set_window_roles(main, {0}).ok());
    main_caller = CallerIdentity::window(main);
    // The owners start at revision 1, and save witnesses must name the current revision. That is
    // why ack_all passes 1; a test that records a newer revision has to build its own witnesses.
    preferences = take(safety.register_update_owner(prefs_caller, std::nullopt, 1,
                                                    {OwnedResource("/cfg/settings.json", 0),
                                                     OwnedResource("/cfg/usage.json", 1)}));
    library = take(safety.register_update_owner(library_caller, std::nullopt, 1, {OwnedResource("/data/library.json", 0)}));
    editor = take(safety.register_update_owner(*main_caller, 0, 1, {OwnedResource("/docs/editor.vxproj", 0)}));
  }

  std::vector<WindowIdentity> windows() const { return {main}; }

  // Takes a fresh inventory witness on every call, so a test can call it repeatedly. A refusal
  // from either step comes back as the result, which lets tests compare its text.
  Result<PreparationBegun> begin(std::uint64_t duration = 30000) {
    auto witness = safety.capture_inventory_witness(windows());
    if (!witness) return std::move(witness).error();
    return safety.start_update_preparation(*witness, duration);
  }

  // A strict preparation save of every resource of the owner, then Ready.
  Status save_and_ack(const CallerIdentity& caller, const OwnerIdentity& owner, std::uint64_t operation,
                      std::uint64_t revision, const std::vector<std::string>& paths) {
    // One witness serves all paths and the final acknowledgement, so they all speak for the same
    // owner, operation and revision.
    SaveWitness witness{owner, operation, revision};
    for (const std::string& path : paths) {
      // The order is fixed: a lease has to be started before it can be completed, and Ready is
      // reported only after the last path is done. The first error ends the whole sequence without
      // an acknowledgement.
      auto lease = safety.begin_strict_preparation_save(caller, witness, OwnedResource(path, 0));
      if (!lease) return std::move(lease).error();
      if (auto s = run_under_update_lease(*lease); !s) return s;
      if (auto s = complete_update_lease(std::move(*lease), false); !s) return s;
    }
    return safety.acknowledge_owner_ready(caller, witness);
  }

  Status ack_all(std::uint64_t operation) {
    if (auto s = save_and_ack(prefs_caller, preferences, operation, 1, {"/cfg/settings.json", "/cfg/usage.json"}); !s) return s;
    if (auto s = save_and_ack(library_caller, library, operation, 1, {"/data/library.json"}); !s) return s;
    return save_and_ack(*main_caller, editor, operation, 1, {"/docs/editor.vxproj"});
  }

  // Returns void because the fatal gtest assertion used in the loop needs a void function. The ids
  // run from 0 to 13.
  void register_all_boundaries() {
    for (std::uint8_t i = 0; i < 14; ++i)
      ASSERT_TRUE(safety.register_coverage_boundary(CoverageBoundary{i, {"hook"}, "evidence"}).ok());
  }
};

}  // namespace vexlo::update_safety::testing
