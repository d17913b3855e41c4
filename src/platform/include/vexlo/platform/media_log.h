#pragma once
// The media libraries' own log, for a process whose standard error carries
// only its own lines.

namespace vexlo::platform {

// Nothing more from the media libraries' log; their failures still come
// back as results.
void silence_media_log();

}  // namespace vexlo::platform
