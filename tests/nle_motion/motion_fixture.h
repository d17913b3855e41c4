#pragma once
// Template folders written by the tests: manifests, small Lottie documents
// with text and colour slots, and a fonts folder with a system font.
#include <filesystem>
#include <string>

#include "vexlo/core/json.h"

namespace vexlo::nle::motion::testing {

namespace stdfs = std::filesystem;

// A fresh folder under the test's temporary folder.
stdfs::path scratch(const std::string& name);
void write_file(const stdfs::path& path, const std::string& bytes);
std::string read_file(const stdfs::path& path);

// A complete, valid HTML manifest for `id`.
json::Value html_manifest(const std::string& id);
// A complete, valid Lottie manifest for `id` whose animation is
// "anim.json" with a text slot "title" and a colour slot "accent".
json::Value lottie_manifest(const std::string& id);

// 30 fps, `frames` frames, 200 x 100: a text layer in `font` bound to slot
// "title" and a rectangle whose colour is slot "accent".
json::Value slotted_animation(double frames = 90, const std::string& font = "FixtureSans");

// Writes `<root>/<id>/manifest.json` (and index.html or the animation), and
// `<root>/_fonts/FixtureSans.ttf` (a copy of DejaVu Sans).
stdfs::path write_template(const stdfs::path& root, const std::string& id, const json::Value& manifest);

inline constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

}  // namespace vexlo::nle::motion::testing
