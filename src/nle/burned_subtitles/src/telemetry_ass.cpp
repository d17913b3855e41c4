/*
 * Builds the subtitle script for a sequence in two forms and maps recorded points onto the output
 * picture. write_telemetry_ass writes text overlays, captions and cursor drawings to a file, while
 * text_overlay_ass writes the text overlays alone to memory. Both read the document, find the
 * sequence, put the header first and then pass one writer through the line groups, stopping at the
 * first error. An empty optional means success with nothing to draw, which callers must tell apart
 * from a failure.
 */
#include "vexlo/nle/burned_subtitles/telemetry_ass.h"

#include <algorithm>
#include <cmath>

#include "telemetry_lines.h"
#include "vexlo/nle/subtitles/ass_text.h"
#include "vexlo/nle/subtitles/ass_writer.h"
#include "vexlo/nle/captions/caption_events.h"
#include "vexlo/nle/capture_telemetry/capture_telemetry.h"
#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/records.h"
#include "vexlo/nle/document/route_rules.h"

namespace vexlo::nle::burned_subtitles {

using vexlo::nle::capture_telemetry::document_from_value;
using vexlo::nle::subtitles::AssWriter;
using vexlo::nle::subtitles::ass_header;
using vexlo::nle::subtitles::kTelemetryAssCode;
using vexlo::nle::captions::write_caption_events;

namespace {

Error failure(std::string text) { return make_error(kTelemetryAssCode, std::move(text)); }

// Looks at all tracks of the document, not just those of one sequence: false therefore rules out
// overlays for whichever sequence is asked for, while true does not promise that this sequence has
// a line.
bool anything_to_draw(const Document& document) {
  for (const auto& [id, track] : document.tracks) {
    if (std::any_of(track.clips.begin(), track.clips.end(), clip_draws_overlay)) return true;
  }
  return false;
}

// Success passes through untouched. A failure keeps its message behind the prefix, but its code is
// replaced by kTelemetryAssCode.
Status with_prefix(Status status, std::string_view prefix) {
  if (status.ok()) return status;
  return failure(std::string(prefix) + status.error().message);
}

}  // namespace

Result<std::optional<std::filesystem::path>> write_telemetry_ass(const json::Value& document_value,
                                                                 std::string_view sequence_id,
                                                                 const std::filesystem::path& output_path,
                                                                 const LibraryFontFamilies& library_fonts) {
  // With the recordings' capture telemetry, as the graph export reads the
  // document: a recording of part of the screen is cropped to its capture
  // area, and the cursor lands where the picture puts it.
  auto document = document_from_value(document_value);
  if (!document.ok()) return failure("Parse NLE document for telemetry export: " + document.error().message);
  const auto found = document->sequences.find(std::string(sequence_id));
  if (found == document->sequences.end()) return failure("Telemetry export sequence does not exist");
  const Sequence& sequence = found->second;
  // Decided before the writer is created, so a document without overlays leaves no file at
  // output_path.
  if (!anything_to_draw(*document)) return std::optional<std::filesystem::path>();

  auto created = AssWriter::create(output_path);
  if (!created.ok()) return failure("Create telemetry overlay: " + created.error().message);
  AssWriter writer = std::move(*created);
  VX_TRY(with_prefix(writer.write(ass_header(sequence.width, sequence.height)), "Write compositor header: "));
  VX_TRY(telemetry_lines::write_text_overlays(writer, *document, sequence, library_fonts));
  VX_TRY(write_caption_events(writer, document_value, *document, sequence_id));
  VX_TRY(telemetry_lines::write_cursor_lines(writer, document_value, *document, sequence_id, sequence));
  // Closed explicitly so that an error in the final flush reaches the caller before the path is
  // returned as finished.
  VX_TRY(with_prefix(writer.close(), "Flush telemetry overlay: "));
  return std::optional<std::filesystem::path>(output_path);
}

Result<std::optional<std::string>> text_overlay_ass(const json::Value& document_value, std::string_view sequence_id,
                                                    const LibraryFontFamilies& library_fonts) {
  auto document = read_document(document_value);
  if (!document.ok()) return failure("Parse NLE document for text overlays: " + document.error().message);
  const auto found = document->sequences.find(std::string(sequence_id));
  if (found == document->sequences.end()) return failure("Text overlay sequence does not exist");
  const Sequence& sequence = found->second;
  const std::string header = ass_header(sequence.width, sequence.height);
  std::string text = header;
  AssWriter writer = AssWriter::to_memory(text);
  VX_TRY(telemetry_lines::write_text_overlays(writer, *document, sequence, library_fonts));
  VX_TRY(with_prefix(writer.close(), "Flush text overlays: "));
  // Nothing beyond the header means no overlay line was written. The sizes are compared only after
  // close, when the writer has finished with text.
  if (text.size() == header.size()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(text));
}

std::optional<ProjectedPoint> project_telemetry_point(const EvaluatedLayer& layer, std::uint32_t asset_width,
                                                      std::uint32_t asset_height, double x, double y,
                                                      double output_width, double output_height) {
  const Crop& c = layer.crop;
  // The point and the crop are fractions of the asset's size. A point exactly on the crop edge
  // still counts as visible.
  if (x < c.left || x > 1 - c.right || y < c.top || y > 1 - c.bottom) return std::nullopt;
  // Centre of the visible part: with left 0.2 and right 0 it is 0.8 * 0.5 + 0.2 = 0.6. In an asset
  // 1000 wide, x = 0.85 then gives dx = 250 pixels from that centre.
  const double cx = (1 - c.left - c.right) * 0.5 + c.left;
  const double cy = (1 - c.top - c.bottom) * 0.5 + c.top;
  const double dx = (x - cx) * asset_width;
  const double dy = (y - cy) * asset_height;
  double s = 1;
  for (const EvaluatedEffect& e : layer.effects) {
    if (e.kind != "background") continue;
    const auto enabled = e.parameters.find("enabled");
    // Only the first background effect counts: if it is switched off, the scale stays 1 and later
    // ones are not looked at. A missing or non-boolean "enabled" counts as on.
    if (enabled != e.parameters.end() && enabled->second.is_boolean() && !enabled->second.get<bool>()) break;
    // The padding is taken from both sides, so 0.1 leaves a scale of 0.8.
    s = 1 - 2 * number_parameter(e.parameters, effect_parameter("background", "padding"));
    break;
  }
  const auto& m = layer.matrix;
  // The scale applies to the offset from the centre but not to the translation in m[2] and m[5];
  // half the output size then moves the origin from the centre to the corner. With an identity
  // matrix, dx = 250, s = 0.8, m[2] = 10 and a width of 1920, x becomes 200 + 10 + 960 = 1170.
  return ProjectedPoint{s * (m[0] * dx + m[1] * dy) + m[2] + output_width * 0.5,
                        s * (m[3] * dx + m[4] * dy) + m[5] + output_height * 0.5};
}

}  // namespace vexlo::nle::burned_subtitles
