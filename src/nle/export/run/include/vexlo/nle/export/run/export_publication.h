#pragma once
// Publication of a verified export over the user's destination: one
// replacing rename with the folder flushed, then a check that the
// destination is a plain file of the verified size.
//
// A finished export is never thrown away. When the destination cannot be
// replaced (a folder holds its name, the folder refuses the rename), the
// export is published beside it under the first free name "<stem> (n).<ext>",
// never replacing anything, and the failure names that file; when even that
// fails, the export stays in the scratch folder and the failure says so.

#include <filesystem>
#include <optional>
#include <string>

namespace vexlo::nle::export_run {

struct PublicationOutcome {
  std::optional<std::string> error;  // none: the destination holds the export
  // The export was kept in the scratch folder, which must not be cleaned.
  bool keep_scratch = false;
};

PublicationOutcome publish_verified_media(const std::filesystem::path& source, const std::filesystem::path& destination);

// "<stem> (n).<ext>" for n = 1, 2, ... up to 9999: the first name not taken.
std::optional<std::filesystem::path> free_sibling_name(const std::filesystem::path& destination);

}  // namespace vexlo::nle::export_run
