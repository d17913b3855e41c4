// vexlo-nle-core: reads editor documents and telemetry files and builds
// keyframe time expressions and export plans from the command line, with the library's own
// texts. Output goes to stdout; a failure prints its message to stderr and
// exits with 1 (2 for a usage error).
#include <charconv>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/json.h"
#include "vexlo/nle/document/document.h"
#include "export_plan_command.h"
#include "telemetry_ass_command.h"

namespace {

using namespace vexlo;
using namespace vexlo::nle;

// The editor refuses project documents above 64 MiB.
constexpr std::uint64_t kDocumentLimitBytes = 64ull * 1024 * 1024;

// Returns the usage exit code, so a handler can end with it directly where an argument does not
// parse.
int usage() {
  std::cerr << "usage:\n"
               "  vexlo-nle-core read-doc <project.json>\n"
               "  vexlo-nle-core read-telemetry <telemetry.json>\n"
               "  vexlo-nle-core evaluate <project.json> <sequenceId> <timeUs> <quality>\n"
               "  vexlo-nle-core expr <effect.json> <property> <default> <offsetUs>\n"
               "  vexlo-nle-core eval-params <effect.json> <localUs>\n"
               "  vexlo-nle-core ease <x> <x1> <y1> <x2> <y2>\n"
               "  vexlo-nle-core export-plan <project.json> <sequenceId> [--size WxH] [--fps N]\n"
               "                [--subtitles <ass>] [--background-image <file>] [--read-from US] [--read-until US]\n"
               "  vexlo-nle-core telemetry-ass <project.json> <sequenceId> <out.ass>\n";
  return 2;
}

int fail(const Error& error) {
  std::cerr << error.message << "\n";
  return 1;
}

// Accepts the text only if it is used up to its last character and fits T, so "12ms" and an empty
// text fail. T decides the rest: "-500" parses as a signed integer but not as an unsigned one, and
// "1e-3" only as a floating-point number. Leading spaces and a leading plus sign are refused.
template <class T>
bool parse_number(std::string_view text, T& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// A read error returns early through the macro and a parse error comes back as the result, so
// callers handle both with one check.
Result<json::Value> read_json_file(const std::string& path, std::uint64_t limit) {
  VX_ASSIGN_OR_RETURN(std::string text, fs::read_file_bounded(path, limit));
  return json::parse_value(text);
}

// Reduces the samples and clicks to counts, but lists each capture segment in full.
json::Value telemetry_summary(const TelemetryData& data) {
  json::Value out = json::Value::object();
  out["cursorSamples"] = data.cursorSamples.size();
  out["clicks"] = data.clicks.size();
  json::Value segments = json::Value::array();
  for (const TelemetryCaptureSegment& s : data.captureSegments) {
    json::Value segment = json::Value::object();
    segment["startMs"] = s.startMs;
    // A value that is not set is written as null, so every segment carries the same five keys.
    auto put = [&segment](const char* key, const std::optional<std::uint32_t>& v) {
      segment[key] = v ? json::Value(*v) : json::Value(nullptr);
    };
    put("outputLeft", s.outputLeft);
    put("outputTop", s.outputTop);
    put("outputWidth", s.outputWidth);
    put("outputHeight", s.outputHeight);
    segments.push_back(std::move(segment));
  }
  out["captureSegments"] = std::move(segments);
  if (data.captureCanvas) {
    out["captureCanvas"] = {{"width", data.captureCanvas->width}, {"height", data.captureCanvas->height}};
  } else {
    out["captureCanvas"] = nullptr;
  }
  return out;
}

// Gives counts in place of the contents of assets, clips and effects, and tells only whether a
// sequence has a presentation composition. Sequences and tracks are filed under their map keys.
json::Value document_summary(const Document& doc) {
  json::Value out = json::Value::object();
  out["format"] = doc.format;
  out["documentVersion"] = doc.documentVersion;
  out["activeSequenceId"] = doc.activeSequenceId;
  out["assets"] = doc.assets.size();
  out["captureTelemetry"] = doc.captureTelemetry.size();
  json::Value sequences = json::Value::object();
  for (const auto& [key, sequence] : doc.sequences) {
    json::Value s = json::Value::object();
    s["width"] = sequence.width;
    s["height"] = sequence.height;
    s["durationUs"] = sequence.durationUs;
    s["trackIds"] = sequence.trackIds;
    s["presentationComposition"] = sequence.presentationComposition.has_value();
    sequences[key] = std::move(s);
  }
  out["sequences"] = std::move(sequences);
  json::Value tracks = json::Value::object();
  for (const auto& [key, track] : doc.tracks) {
    // Effects are summed over the clips of one track: clips with 2, 0 and 3 effects give 5.
    std::size_t effects = 0;
    for (const Clip& clip : track.clips) effects += clip.effects.size();
    tracks[key] = {{"kind", track.kind}, {"clips", track.clips.size()}, {"effects", effects}};
  }
  out["tracks"] = std::move(tracks);
  return out;
}

// Fails at either of two stages with the same exit code: the file must be valid JSON, and
// read_document must then accept that JSON as a document.
int read_doc(const std::string& path) {
  auto value = read_json_file(path, kDocumentLimitBytes);
  if (!value.ok()) return fail(value.error());
  auto doc = read_document(*value);
  if (!doc.ok()) return fail(doc.error());
  std::cout << json::to_pretty(document_summary(*doc)) << "\n";
  return 0;
}

// Hands the raw text to the telemetry parser instead of going through read_json_file, and uses the
// telemetry size limit, not the document one.
int read_telemetry(const std::string& path) {
  auto text = fs::read_file_bounded(path, kTelemetryFileLimitBytes);
  if (!text.ok()) return fail(text.error());
  auto data = parse_telemetry_data(*text);
  if (!data.ok()) return fail(data.error());
  std::cout << json::to_pretty(telemetry_summary(*data)) << "\n";
  return 0;
}

// Relies on main having checked for four arguments. Both numbers are parsed before the file is
// opened, and the offset is unsigned, so "-1" is a usage error while a negative default is
// accepted.
int expr(const std::vector<std::string>& args) {
  double default_value = 0;
  std::uint64_t offset_us = 0;
  if (!parse_number(args[2], default_value) || !parse_number(args[3], offset_us)) return usage();
  auto effect = read_json_file(args[0], kDocumentLimitBytes);
  if (!effect.ok()) return fail(effect.error());
  auto text = keyframe_track_to_ffmpeg_expr(*effect, args[1], default_value, offset_us);
  if (!text.ok()) return fail(text.error());
  std::cout << *text << "\n";
  return 0;
}

// Unlike expr, which passes the raw JSON on, this first reads it into a typed Effect, so a file
// that does not fit the record fails before anything is evaluated. The time is signed and may be
// negative.
int eval_params(const std::vector<std::string>& args) {
  std::int64_t local_us = 0;
  if (!parse_number(args[1], local_us)) return usage();
  auto value = read_json_file(args[0], kDocumentLimitBytes);
  if (!value.ok()) return fail(value.error());
  auto effect = read_record<Effect>(*value);
  if (!effect.ok()) return fail(effect.error());
  json::Value out = json::Value::object();
  // The results are gathered into one object so that they print as a single JSON value.
  for (const auto& [key, v] : evaluate_effect_parameters(*effect, local_us)) out[key] = v;
  std::cout << json::to_compact(out) << "\n";
  return 0;
}

// Works on the parsed JSON value without the read_document step that read_doc takes. The quality
// is passed on as text, so this function does not check it.
int evaluate(const std::vector<std::string>& args) {
  std::int64_t time_us = 0;
  if (!parse_number(args[2], time_us)) return usage();
  auto value = read_json_file(args[0], kDocumentLimitBytes);
  if (!value.ok()) return fail(value.error());
  auto frame = evaluate_frame_value(*value, args[1], time_us, args[3]);
  if (!frame.ok()) return fail(frame.error());
  std::cout << json::to_pretty(*frame) << "\n";
  return 0;
}

// The five numbers keep the order of the usage line: x first, then x1, y1, x2 and y2. The loop
// indexes args without a bounds check, which holds because main calls this only with exactly five
// arguments.
int ease(const std::vector<std::string>& args) {
  double v[5];
  for (int i = 0; i < 5; ++i) {
    if (!parse_number(args[i], v[i])) return usage();
  }
  std::cout << json::format_f64(cubic_bezier_ease(v[0], v[1], v[2], v[3], v[4])) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  // With no words after the command both pointers are equal and the list is empty; the check on
  // argc above keeps argv + 2 from passing the end of the range.
  const std::vector<std::string> args(argv + 2, argv + argc);
  // The exact counts guard the handlers, which index args directly. A known command with a wrong
  // count matches no line here and ends at the final usage.
  if (command == "read-doc" && args.size() == 1) return read_doc(args[0]);
  if (command == "read-telemetry" && args.size() == 1) return read_telemetry(args[0]);
  if (command == "evaluate" && args.size() == 4) return evaluate(args);
  if (command == "expr" && args.size() == 4) return expr(args);
  if (command == "eval-params" && args.size() == 2) return eval_params(args);
  if (command == "ease" && args.size() == 5) return ease(args);
  // This command and the next take the list unchecked, since they test its length themselves and
  // print their own usage line.
  if (command == "export-plan") return export_plan_command(args);
  if (command == "telemetry-ass") return telemetry_ass_command(args);
  return usage();
}
