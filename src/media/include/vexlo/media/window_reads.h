#pragma once
// The one check of what the program reads for a window's page: a file the
// window was given (admitted to it: the package's media, a file the person
// dropped, chose or relinked), found by identity so that a link or another
// name of an admitted file is the same file, or a file under one of the
// program's own folders (`own_roots`, its resources). Anything else is
// MEDIA_SOURCE_UNADMITTED, and the answer is the same whether or not
// something stands at the path, so a page cannot learn which paths exist.
// A path that names nothing passes only as an admitted entry's own path (a
// file the window was given that has gone since) or as a path inside one of
// `own_roots` by its text.

#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::media {

class LocalMediaRegistry;

inline constexpr const char* kMediaSourceUnadmitted = "MEDIA_SOURCE_UNADMITTED";

Status check_window_may_read(const LocalMediaRegistry& registry, std::string_view label,
                             const std::vector<std::string>& paths, const std::vector<std::string>& own_roots = {});

}  // namespace vexlo::media
