#pragma once
// The import of a caption file of the user's (SRT, WebVTT or the editor's own
// JSON caption document) into the window's project package: read through the
// handle the media registry admitted, turned into a caption document, and
// published among the package's owned media, where adoption describes it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/nle/captions/caption_adoption.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::nle::captions {

inline constexpr std::uint64_t kCaptionFileLimit = 33'554'432;

// The open dialog: the chosen path, none when it was closed.
using CaptionFileChooser = std::function<std::optional<std::string>()>;

struct CaptionImportContext {
  const media::PackageMediaApprovals& approvals;
  media::LocalMediaRegistry& registry;
  const update_safety::UpdateSafety& safety;
  std::string window_label;
  // Asked only without a source path; unset, it answers as a closed dialog.
  CaptionFileChooser choose = [] { return std::optional<std::string>(); };
};

// The adopted record of the stored document, none when the dialog was
// closed, or the error whose message (or code) the page receives.
Result<std::optional<NleAdoptedCaptions>> import_caption_file(const CaptionImportContext& context,
                                                              const std::string& project_path,
                                                              const std::optional<std::string>& source_path);

// A caption document the page wrote (its cues edited by the user), checked
// cue by cue and published as a new "captions-…json" file among the window's
// package's owned media; the document it replaces stays as it was, so that
// undoing the edit in the editor finds it again. The chooser is not used.
Result<NleAdoptedCaptions> store_caption_document(const CaptionImportContext& context, const std::string& project_path,
                                                  const json::Value& data);

}  // namespace vexlo::nle::captions
