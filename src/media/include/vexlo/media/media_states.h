#pragma once
// What the media scheme keeps across commands: the local media the windows
// may read, the packages' approvals, drops from the desktop, preview
// pictures, the presentation's holds and the export destinations each
// window was given.

#include "vexlo/commands/state_member.h"

namespace vexlo::media {

class ExportDestinations;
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
  VEXLO_PROGRAM_STATE(MediaStates, ExportDestinations, export_destinations)
};

}  // namespace vexlo::media
