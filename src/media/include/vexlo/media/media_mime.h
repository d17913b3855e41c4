#pragma once
// The content types the media scheme may serve, by kind and extension.

#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/media/media_types.h"

namespace vexlo::media {

// `extension` arrives in lower case. MEDIA_TYPE_DENIED for any pair not on
// the list.
Result<std::string> check_media_mime(MediaKind kind, std::string_view extension);

}  // namespace vexlo::media
