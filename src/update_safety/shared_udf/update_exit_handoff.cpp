#include "vexlo/update_safety/update_exit_handoff.h"

namespace vexlo::update_safety {
namespace {

using Text = Result<void, std::string>;

// After the hold was taken: release it (it belongs to this operation) and
// close the process handles; a failing clean-up replaces the error.
std::string undo_hold(HeldSharedUdf& held, std::uint64_t operation, std::string error) {
  std::string cleanup;
  if (held.operation() != operation) {
    cleanup = "UPDATE_UDF_CANCEL_STALE";
  } else if (auto present = held.check_hold(); !present) {
    cleanup = std::move(present).error();
  } else if (auto released = held.release(); !released) {
    cleanup = std::move(released).error();
  }
  held.close_processes();
  return cleanup.empty() ? error : cleanup;
}

Result<std::vector<ProcessIdentity>, std::string> launch_guardian(const ExitHandoff& h, const HeldSharedUdf& held,
                                                                  std::unique_ptr<RunningGuardian>& guardian) {
  auto first = held.guardian_process_identities(h.operation);
  if (!first) return first;
  if (h.guardian_root.empty()) return std::string("UPDATE_GUARDIAN_ROOT_INVALID");
  if (!h.guardian) return std::string("UPDATE_GUARDIAN_UNAVAILABLE");
  auto launched = h.guardian->launch(h.guardian_root, h.operation, *first);
  if (!launched) return std::move(launched).error();
  guardian = std::move(*launched);
  if (auto pinned = h.hooks->check_overlays_pinned(); !pinned) return std::move(pinned).error();
  if (auto current = held.verify_current(h.operation); !current) return std::move(current).error();
  auto second = held.guardian_process_identities(h.operation);
  if (!second) return second;
  if (*second != *first) return std::string("UPDATE_GUARDIAN_PROCESS_SCOPE_CHANGED");
  auto installing = h.safety->begin_update_installation(h.plan, h.coverage);
  if (!installing) return error_code_text("UPDATE_PREPARATION_", installing.error());
  return first;
}

}  // namespace

Result<void, std::string> hand_off_update_exit(const ExitHandoff& h) {
  if (auto scope = h.hooks->verify_exit_scope(); !scope) return scope;
  if (!h.desktop || !h.safety) return std::string("UPDATE_PREPARATION_NOT_CONFIGURED");
  if (auto pinned = h.hooks->pin_overlays(); !pinned) return pinned;
  auto scope = h.desktop->live_window_handles();
  if (!scope) return std::move(scope).error();
  if (h.desktop->application_id() != kApplicationId) return std::string("UPDATE_UDF_PRODUCT_ID_CHANGED");
  if (h.expected_folder.empty()) return std::string("UPDATE_UDF_PRODUCT_PATH_MISSING");
  auto held = take_shared_udf_hold(*h.desktop, h.operation, kApplicationId, h.expected_folder, *scope);
  if (!held) return std::move(held).error();

  std::unique_ptr<RunningGuardian> guardian;
  auto launched = launch_guardian(h, **held, guardian);
  if (!launched) return undo_hold(**held, h.operation, std::move(launched).error());

  // Installing from here on: the hold stays until the process ends, and the
  // program goes whatever the commit answers. A program that stayed after a
  // failed commit could never save or lease again; the guardian, lacking a
  // valid commit line, installs nothing.
  (*held)->close_processes();
  auto committed = guardian->commit();
  if (!committed) h.hooks->log("Update guardian commit failed after installing began: " + committed.error());
  h.hooks->request_exit();
  return committed;
}

}  // namespace vexlo::update_safety
