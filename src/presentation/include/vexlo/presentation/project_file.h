#pragma once
// Loading a presentation project file (upgrading an older schema in memory)
// and applying a new set of edit settings to it. Both block on file I/O on
// the caller's thread; every call reads the file again.

#include <cstdint>
#include <filesystem>
#include <string>

#include "vexlo/core/result.h"
#include "vexlo/presentation/project.h"

namespace vexlo::presentation {

// Error code of every failure here; the message is the complete text.
inline constexpr const char* kPresentationProjectError = "PRESENTATION_PROJECT";
// A project file above this size is refused before it is read.
inline constexpr std::uint64_t kPresentationProjectLimitBytes = 256ull << 20;

// The project, upgraded to the current schema when it is version 2 or older;
// writes nothing.
Result<PresentationProject> load_presentation_project(const std::filesystem::path& path);

// Replaces the edits of the version-2 defaults that later versions changed,
// rebuilds the automatic zooms and sets the current version.
void upgrade_presentation_project(PresentationProject& project);

// The first rule the edits break against a recording of `durationMs`, or
// none.
std::optional<std::string> presentation_edits_refusal(const PresentationEditSettings& edits, std::uint64_t durationMs);

struct AppliedPresentationEdits {
  PresentationProject project;
  std::filesystem::path published_path;
  std::string receipt;
};

// Checks `edits`, replaces the stored project's edits with them and writes
// the file again durably: readers see the old project or the new one.
Result<AppliedPresentationEdits> apply_presentation_edits(const std::filesystem::path& path,
                                                          const PresentationEditSettings& edits);

}  // namespace vexlo::presentation
