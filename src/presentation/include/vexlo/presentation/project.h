#pragma once
// The presentation project document: one presentation recording's files,
// size, telemetry and edit settings, stored as JSON beside its video.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/document/capture_records.h"
#include "vexlo/presentation/auto_zoom.h"
#include "vexlo/presentation/edit_settings.h"

namespace vexlo::presentation {

using nle::CaptureSegment;

// Projects of this version or older are upgraded on load.
inline constexpr std::uint16_t kPresentationSchemaVersion = 3;

struct PresentationProject {
  std::uint16_t schemaVersion = kPresentationSchemaVersion;
  std::string videoPath;
  std::optional<std::string> audioPath;
  std::optional<std::string> systemAudioPath;
  std::optional<std::string> microphoneAudioPath;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t fps = 0;
  std::uint64_t durationMs = 0;
  std::vector<CursorSample> cursorSamples;
  std::vector<ClickEvent> clicks;
  std::vector<AutoZoomSegment> autoZooms;
  std::vector<CaptureSegment> captureSegments;
  PresentationEditSettings edits;

  bool operator==(const PresentationProject&) const = default;
};

std::optional<std::size_t> presentation_project_field_from_str(std::string_view key);

Status read_json(const json::Node& node, PresentationProject& out);
// The whole document as an object.
void write_json(const PresentationProject& r, json::Writer& w);
// Only the 14 members, into an object the caller has opened (the project
// commands add members of their own before closing it).
void write_presentation_project_members(const PresentationProject& r, json::Writer& w);

// The bytes of a project file: one JSON document, whitespace allowed after
// it, nesting at most 128 deep; errors carry their line and column.
Result<PresentationProject> read_presentation_project(std::string_view text);
// Two-space indented, no line feed after the closing brace.
std::string write_presentation_project_pretty(const PresentationProject& project);
std::string write_presentation_project_compact(const PresentationProject& project);

}  // namespace vexlo::presentation
