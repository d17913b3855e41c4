#include "vexlo/update_safety/update_exit_handoff.h"

#include "vexlo/update_safety/preparation_texts.h"

namespace vexlo::update_safety {
namespace {

// After the hold was taken: release it (it belongs to this operation) and
// close the process handles; a failing clean-up replaces the error.
Error undo_hold(HeldSharedUdf& held, std::uint64_t operation, Error error) {
  std::optional<Error> cleanup;
  if (held.operation() != operation) {
    cleanup = code_only("UPDATE_UDF_CANCEL_STALE");
  } else if (auto present = held.check_hold(); !present) {
    cleanup = std::move(present).error();
  } else if (auto released = held.release(); !released) {
    cleanup = std::move(released).error();
  }
  held.close_processes();
  return cleanup ? std::move(*cleanup) : std::move(error);
}

Result<std::vector<ProcessIdentity>> launch_guardian(const ExitHandoff& h, const HeldSharedUdf& held,
                                                     std::unique_ptr<RunningGuardian>& guardian) {
  auto first = held.guardian_process_identities(h.operation);
  if (!first) return first;
  if (h.guardian_root.empty()) return code_only("UPDATE_GUARDIAN_ROOT_INVALID");
  if (!h.guardian) return code_only("UPDATE_GUARDIAN_UNAVAILABLE");
  VX_ASSIGN_OR_RETURN(guardian, h.guardian->launch(h.guardian_root, h.operation, *first));
  VX_TRY(h.hooks->check_overlays_pinned());
  VX_TRY(held.verify_current(h.operation));
  auto second = held.guardian_process_identities(h.operation);
  if (!second) return second;
  if (*second != *first) return code_only("UPDATE_GUARDIAN_PROCESS_SCOPE_CHANGED");
  auto installing = h.safety->begin_update_installation(h.plan, h.coverage);
  if (!installing) return preparation_error(installing.error());
  return first;
}

}  // namespace

Result<void> hand_off_update_exit(const ExitHandoff& h) {
  VX_TRY(h.hooks->verify_exit_scope());
  if (!h.desktop || !h.safety) return code_only("UPDATE_PREPARATION_NOT_CONFIGURED");
  VX_TRY(h.hooks->pin_overlays());
  VX_ASSIGN_OR_RETURN(auto scope, h.desktop->live_window_handles());
  if (h.desktop->application_id() != kApplicationId) return code_only("UPDATE_UDF_PRODUCT_ID_CHANGED");
  if (h.expected_folder.empty()) return code_only("UPDATE_UDF_PRODUCT_PATH_MISSING");
  VX_ASSIGN_OR_RETURN(auto held,
                      take_shared_udf_hold(*h.desktop, h.operation, kApplicationId, h.expected_folder, scope));

  std::unique_ptr<RunningGuardian> guardian;
  auto launched = launch_guardian(h, *held, guardian);
  if (!launched) return undo_hold(*held, h.operation, std::move(launched).error());

  // Installing from here on: the hold stays until the process ends, and the
  // program goes whatever the commit answers. A program that stayed after a
  // failed commit could never save or lease again; the guardian, lacking a
  // valid commit line, installs nothing.
  (held)->close_processes();
  auto committed = guardian->commit();
  if (!committed)
    h.hooks->log("Update guardian commit failed after installing began: " + text_of_error(committed.error()));
  h.hooks->request_exit();
  return committed;
}

}  // namespace vexlo::update_safety
