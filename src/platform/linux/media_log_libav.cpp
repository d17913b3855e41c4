/*
 * Sets libav's process-wide log level to quiet, with one call.
 */
#include "vexlo/platform/media_log.h"

extern "C" {
#include <libavutil/log.h>
}

namespace vexlo::platform {

void silence_media_log() { av_log_set_level(AV_LOG_QUIET); }

}  // namespace vexlo::platform
