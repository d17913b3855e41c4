#include "vexlo/core/error_text.h"
#include "vexlo/nle/workspace/workspace_window.h"

#include <exception>
#include <mutex>

#include "vexlo/nle/saving/document_sessions.h"
#include "vexlo/nle/saving/window_inventory_hold.h"
#include "vexlo/nle/saving/window_owners.h"
#include "vexlo/nle/workspace/editor_page.h"
#include "vexlo/nle/saving/saving_states.h"
#include "vexlo/nle/workspace/workspace_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::nle::workspace {

using vexlo::nle::saving::NleSavingStates;
using vexlo::nle::saving::NleSavingServices;
using vexlo::nle::saving::reset_window_document_session;
using vexlo::nle::saving::session_window;
using vexlo::nle::saving::kEditorWindowLabel;
using vexlo::nle::saving::kNotConfigured;

namespace {

Error text_error(std::string code, std::string text) { return make_error(std::move(code), std::move(text)); }

// The editor window opened: its document session takes the admission for
// one new document. The opening does not depend on it, so a failure is
// dropped.
void grant_editor_admission(update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states) {
  auto sessions = saving_states.nle_document_sessions;
  if (!sessions) return;
  NleSavingServices tracked;
  tracked.inventory = safety_states.window_inventory;
  auto window = session_window(tracked, kEditorWindowLabel);
  if (window.ok()) reset_window_document_session(*sessions, *window);
}

// Builds the window, or moves the one that is there to the page; a newly
// built window is already shown and focused on the right page.
Status open_or_focus(update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states,
                     NleWorkspaceWindows& windows, const std::string& page) {
  const bool existed = windows.editor_exists();
  if (!existed) {
    VX_TRY(windows.build_editor(page));
  } else {
    VX_ASSIGN_OR_RETURN(std::string script, nle_navigate_script(page));
    VX_TRY(windows.run_in_editor(script));
    VX_TRY(windows.show_editor());
    VX_TRY(windows.focus_editor());
  }
  // Every opening gives the window's session the admission for one new
  // document: a page without a project brings one, and a page whose
  // project does not open falls back to the start screen, where a new
  // montage must still be possible. Granting twice leaves one.
  grant_editor_admission(safety_states, saving_states);
  return {};
}

Status open_admitted(update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states,
                     NleWorkspaceStates& workspace_states, const std::string& page) {
  auto section = saving_states.nle_window_inventory_hold;
  auto windows = workspace_states.nle_workspace_windows;
  if (!section || !windows) return text_error(kNotConfigured, kNotConfigured);
  std::lock_guard workspace(section->workspace_lock());
  auto slot = section->begin_nle_window_open();
  if (!slot.ok()) return text_error(slot.error().code, slot.error().code);
  Status opened = open_or_focus(safety_states, saving_states, *windows, page);
  if (opened.ok()) slot->mark_done();
  return opened;
}

}  // namespace

Status UnbuiltNleWorkspaceWindows::unbuilt() { return text_error(kNotConfigured, kNotConfigured); }

Status open_nle_workspace(commands::App& app, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states, NleWorkspaceStates& workspace_states,
                          const std::string& page) {
  Status result;
  try {
    result = open_admitted(safety_states, saving_states, workspace_states, page);
  } catch (const std::exception& e) {
    result = text_error("NLE_WORKER", e.what());
  } catch (...) {
    result = text_error("NLE_WORKER", "the editor window's opening failed");
  }
  if (!result.ok()) {
    try {
      app.emit(kWorkspaceOpenFailedEvent, json::Value(text_of_error(result.error())));
    } catch (...) {
      // The event is a notice; the reply still carries the text.
    }
  }
  return result;
}

Status close_nle_workspace(NleSavingStates& saving_states, NleWorkspaceStates& workspace_states, const commands::Window& window) {
  auto section = saving_states.nle_window_inventory_hold;
  auto windows = workspace_states.nle_workspace_windows;
  if (!section || !windows) return text_error(kNotConfigured, kNotConfigured);
  std::lock_guard workspace(section->workspace_lock());
  return windows->destroy_window(window.label);
}

}  // namespace vexlo::nle::workspace
