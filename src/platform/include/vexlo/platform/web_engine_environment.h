#pragma once
// What the web engine reads from the process environment. Its web processes
// inherit the program's environment, and the environment must not change
// once a second thread runs (setenv races every getenv of the libraries'
// threads): main() settles it before it starts anything else.

#include <filesystem>

namespace vexlo::platform {

// Where `drm_folder` (the kernel's DRM device folder) holds no GPU render
// node, the engine's pages are rasterised by the CPU. GL is a software
// rasteriser there too, and drawing the pages' content through it cost the
// windows that keep the compositor (the transparent ones) more than drawing
// it in memory: the compositor still lays the drawn tiles together. A value
// the environment already has is left as it is. Call it while the process
// has one thread.
void settle_web_engine_environment(const std::filesystem::path& drm_folder = "/dev/dri");

}  // namespace vexlo::platform
