#pragma once
// The finished image the editor page renders, handed over as a PNG data
// URL: checked and decoded before any dialog opens, then saved to a file the
// user chooses or put on the clipboard.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "vexlo/image_codec/image_codec.h"
#include "vexlo/core/result.h"

namespace vexlo::image_editor {

inline constexpr std::string_view kPngDataUrlPrefix = "data:image/png;base64,";
inline constexpr std::size_t kPngPayloadLimit = 140'000'000;
inline constexpr std::uint32_t kPngSideLimit = 32000;
inline constexpr std::uint64_t kPngPixelLimit = 50'000'000;
inline constexpr std::string_view kDefaultPngName = "vexlo-document";

struct DecodedEditorPng {
  std::string png;  // the bytes exactly as the payload carried them
  capture::RgbaImage image;
};

// Errors carry their text as the message.
Result<DecodedEditorPng> decode_editor_png_data_url(std::string_view data_url);

// The name the save dialog proposes: the suggested name's last component
// without its last extension, with characters file systems refuse made
// "-", trimmed; "vexlo-document" when nothing is left; then ".png".
std::string proposed_png_file_name(std::string_view suggested_name);

// A chosen path whose extension is not "png" (any letter case) gets "png"
// in place of its last extension.
std::filesystem::path png_destination(const std::filesystem::path& chosen);

// Replaces the file durably: a crash leaves the old file or the new one.
Status write_editor_png(const std::filesystem::path& path, std::string_view png);

}  // namespace vexlo::image_editor
