#pragma once
// Handing a file to the rest of the desktop: its default application, the
// file manager, and a drag out of one of our windows into another program.

#include <filesystem>
#include <functional>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::platform {

// The desktop has no application for the file's type.
inline constexpr const char* kOpenNoApplication = "OPEN_NO_APPLICATION";

// Opens the file or folder with the desktop's default application for it;
// does not wait for that application. Fails with kOpenNoApplication, or
// "OPEN_FAILED", carrying the desktop's own text.
Status open_with_default_app(const std::filesystem::path& path);

// Shows the file selected in the file manager (the session bus's
// org.freedesktop.FileManager1), or, with no such service, opens its folder.
Status reveal_in_file_manager(const std::filesystem::path& path);

// Main thread only. Starts a drag of the file (as text/uri-list) from the
// window with that label, driven by the pointer button held now. `done`
// runs once on the main thread when the drag ends: success for a drop and
// for a cancelled drag (Escape, or a target that refused it). An error
// return means the drag never started and `done` will not run.
Status drag_file_out(std::string_view label, const std::filesystem::path& path, std::function<void(Status)> done);

}  // namespace vexlo::platform
