#pragma once
// Where a page's export may write: only to a destination its window was
// given (the person's choice in the export chooser, a folder chosen for
// moments, an agent's vetted destination), vetted as the agent's export is
// (media/export_destination.h), and never over a file the project reads.
// The refusals are the vetting's tokens and:
//   EXPORT_DESTINATION_NOT_CHOSEN       the window was not given the path;
//   EXPORT_DESTINATION_EXISTS           a file stands there and replacing it
//                                       was not agreed (a link is never
//                                       replaced);
//   EXPORT_DESTINATION_IS_PROJECT_MEDIA the file is one the window was given
//                                       or the document reads.

#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/nle/export/run/export_request.h"

namespace vexlo::media {
struct MediaStates;
}

namespace vexlo::nle::export_run {

inline constexpr const char* kDestinationNotChosen = "EXPORT_DESTINATION_NOT_CHOSEN";

// The checks in that order; `replace_existing`: the person agreed to
// replace the file there. On success the request's `outputPath` is the
// vetted path rebuilt.
Status check_page_export_destination(const media::MediaStates& media_states, std::string_view label,
                                     NleExportRequest& request, bool replace_existing);

}  // namespace vexlo::nle::export_run
