#pragma once
// What still capture keeps across commands: the capture record, its view of
// the desktop, its services and update gate, the quick-access panel's
// actions and the recent media's thumbnails.

#include "vexlo/commands/state_member.h"

namespace vexlo::capture {

class CaptureState;
class CaptureDesktop;
class CaptureServices;
class OverlayUpdateGate;
class QuickOverlayActions;
class RecentThumbnailCache;

struct CaptureStates {
  VEXLO_PROGRAM_STATE(CaptureStates, CaptureState, capture)
  VEXLO_PROGRAM_STATE(CaptureStates, CaptureDesktop, capture_desktop)
  VEXLO_PROGRAM_STATE(CaptureStates, CaptureServices, capture_services)
  VEXLO_PROGRAM_STATE(CaptureStates, OverlayUpdateGate, overlay_update_gate)
  VEXLO_PROGRAM_STATE(CaptureStates, QuickOverlayActions, quick_overlay_actions)
  VEXLO_PROGRAM_STATE(CaptureStates, RecentThumbnailCache, recent_thumbnails)
};

}  // namespace vexlo::capture
