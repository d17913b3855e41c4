// The presentation project record: one field table for its reader and writers.
#include "vexlo/presentation/project.h"

namespace vexlo::presentation {
namespace {

// Calls `field` once per member with its JSON key, so a read, a write and a key lookup all walk
// the same names in the same order. A member added here reaches all of them at once, and the
// position lookup counts in this order. Entries without `Absent::Fails` leave a missing key to the
// default handling of `field`.
constexpr auto kProjectFields = [](auto& p, auto&& field) {
  using json::Absent;
  field("schemaVersion", p.schemaVersion, Absent::Fails);
  field("videoPath", p.videoPath, Absent::Fails);
  field("audioPath", p.audioPath);
  field("systemAudioPath", p.systemAudioPath);
  field("microphoneAudioPath", p.microphoneAudioPath);
  field("width", p.width, Absent::Fails);
  field("height", p.height, Absent::Fails);
  field("fps", p.fps, Absent::Fails);
  field("durationMs", p.durationMs, Absent::Fails);
  field("cursorSamples", p.cursorSamples, Absent::Fails);
  field("clicks", p.clicks, Absent::Fails);
  field("autoZooms", p.autoZooms, Absent::Fails);
  field("captureSegments", p.captureSegments);
  field("edits", p.edits, Absent::Fails);
};

}  // namespace

std::optional<std::size_t> presentation_project_field_from_str(std::string_view key) {
  return json::field_position<PresentationProject>(kProjectFields, key);
}

Status read_json(const json::Node& node, PresentationProject& out) {
  // Start from a fresh record, so a reused `out` carries no values over from an earlier read.
  out = PresentationProject{};
  return json::read_record("PresentationProject", node, out, kProjectFields);
}

void write_json(const PresentationProject& r, json::Writer& w) { json::write_record(r, w, kProjectFields); }

// Writes the members without opening or closing an object: the caller does both, which lets
// `project_view` append `mediaResources` inside the same object.
void write_presentation_project_members(const PresentationProject& r, json::Writer& w) {
  json::write_members(r, w, kProjectFields);
}

Result<PresentationProject> read_presentation_project(std::string_view text) {
  return json::read_text<PresentationProject>(text);
}

std::string write_presentation_project_pretty(const PresentationProject& project) {
  json::Writer w(true);
  write_json(project, w);
  return w.take();
}

std::string write_presentation_project_compact(const PresentationProject& project) {
  json::Writer w(false);
  write_json(project, w);
  return w.take();
}

}  // namespace vexlo::presentation
