#pragma once
// What the media scheme keeps across commands: the local media the windows
// may read, the packages' approvals, drops from the desktop, preview
// pictures and the presentation's holds.

#include "vexlo/commands/state_member.h"

namespace vexlo::media {

class LocalMediaRegistry;
class PackageMediaApprovals;
struct NativeMediaDrops;
class PreviewPictures;
class PresentationSection;

struct MediaStates {
  VEXLO_PROGRAM_STATE(MediaStates, LocalMediaRegistry, media_registry)
  VEXLO_PROGRAM_STATE(MediaStates, PackageMediaApprovals, package_approvals)
  VEXLO_PROGRAM_STATE(MediaStates, NativeMediaDrops, native_media_drops)
  VEXLO_PROGRAM_STATE(MediaStates, PreviewPictures, preview_pictures)
  VEXLO_PROGRAM_STATE(MediaStates, PresentationSection, presentation_section)
};

}  // namespace vexlo::media
