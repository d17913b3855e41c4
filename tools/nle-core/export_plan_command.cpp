/*
 * Turns the arguments into an ExportPlanInputs, reads the project document and prints the finished
 * plan as one line of compact JSON. Flags are parsed first, so a usage error returns 2 before the
 * project file is opened. The size and rate flags may need values from the document, so
 * output_override runs after the JSON is parsed and before the plan is built. Reading, parsing and
 * building each end the command at a failure, with the message on stderr and a return of 1.
 */
#include "export_plan_command.h"

#include <charconv>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string_view>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/json.h"
#include "vexlo/nle/export/plan/export_plan.h"

namespace {

using namespace vexlo;
using namespace vexlo::nle;
using vexlo::nle::export_plan::ExportOutputOverride;
using vexlo::nle::export_plan::ExportPlanInputs;
using vexlo::nle::export_plan::FfmpegExportPlan;
using vexlo::nle::export_plan::build_ffmpeg_export_plan;

// The editor refuses project documents above 64 MiB.
constexpr std::uint64_t kDocumentLimitBytes = 64ull * 1024 * 1024;

// Succeeds only when the whole text is a decimal number that fits: "30" passes, while an empty
// text, "-1", "30fps" and anything above 4294967295 fail.
bool parse_u32(std::string_view text, std::uint32_t& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool parse_u64(std::string_view text, std::uint64_t& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Splits at the first x, so "1920x1080" gives 1920 and 1080, while "1920x1080x2" fails because the
// second number must reach the end of the text. Width may already be written when height fails, so
// use the pair only on true.
bool parse_size(std::string_view text, std::uint32_t& width, std::uint32_t& height) {
  const std::size_t x = text.find('x');
  return x != std::string_view::npos && parse_u32(text.substr(0, x), width) && parse_u32(text.substr(x + 1), height);
}

struct Flags {
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
  std::optional<std::uint32_t> fps;
};

// An override needs all three values: a flag left out takes the sequence's
// own size, or its rate rounded to whole frames.
ExportOutputOverride output_override(const json::Value& document, const std::string& sequence_id, const Flags& flags) {
  ExportOutputOverride out;
  if (!flags.size && !flags.fps) return out;
  out.present = true;
  // A sequence that is not found becomes an empty object, so the fallbacks below apply: size 0 by
  // 0 and 60 frames a second.
  const json::Value sequence = document.value("sequences", json::Value::object()).value(sequence_id, json::Value::object());
  const auto number = [](const json::Value& v, const char* key, std::uint64_t fallback) {
    const auto it = v.find(key);
    return it != v.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : fallback;
  };
  out.width = flags.size ? flags.size->first : static_cast<std::uint32_t>(number(sequence, "width", 0));
  out.height = flags.size ? flags.size->second : static_cast<std::uint32_t>(number(sequence, "height", 0));
  if (flags.fps) {
    out.fps = *flags.fps;
  } else {
    const json::Value rate = sequence.value("frameRate", json::Value::object());
    // A denominator of 0 is raised to 1, since the rate is divided by it.
    const std::uint64_t den = std::max<std::uint64_t>(number(rate, "denominator", 1), 1);
    // Adding half the denominator rounds to the nearest whole rate: 30000/1001 gives (30000 + 500)
    // / 1001 = 30, where plain division would give 29.
    out.fps = static_cast<std::uint32_t>((number(rate, "numerator", 60) + den / 2) / den);
  }
  return out;
}

json::Value plan_json(const FfmpegExportPlan& plan) {
  json::Value out = json::Value::object();
  out["inputArgs"] = plan.input_args;
  out["filterGraph"] = plan.filter_graph;
  out["videoLabel"] = plan.video_label;
  out["audioLabel"] = plan.audio_label ? json::Value(*plan.audio_label) : json::Value(nullptr);
  out["frameRate"] = plan.frame_rate;
  out["durationUs"] = plan.duration_us;
  out["firstFrame"] = plan.first_frame;
  return out;
}

int usage() {
  std::cerr << "usage: vexlo-nle-core export-plan <project.json> <sequenceId> [--size WxH] [--fps N] "
               "[--subtitles <ass>] [--background-image <file>] [--read-from US] [--read-until US]\n";
  return 2;
}

}  // namespace

int export_plan_command(const std::vector<std::string>& args) {
  if (args.size() < 2) return usage();
  ExportPlanInputs inputs;
  inputs.sequence_id = args[1];
  Flags flags;
  // Each flag is followed by one value. A number that does not parse makes its branch false and
  // falls through to usage, and a repeated flag overwrites the earlier value.
  for (std::size_t i = 2; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return usage();
    const std::string& flag = args[i];
    const std::string& value = args[i + 1];
    std::uint32_t w = 0, h = 0, fps = 0;
    if (flag == "--size" && parse_size(value, w, h)) flags.size = std::make_pair(w, h);
    else if (flag == "--fps" && parse_u32(value, fps)) flags.fps = fps;
    else if (flag == "--subtitles") inputs.subtitle_path = value;
    else if (flag == "--background-image") inputs.background_image_path = value;
    else if (flag == "--read-from" && parse_u64(value, inputs.read_from_us)) continue;
    else if (flag == "--read-until" && parse_u64(value, inputs.read_until_us)) continue;
    else return usage();
  }
  auto text = fs::read_file_bounded(args[0], kDocumentLimitBytes);
  if (!text.ok()) {
    std::cerr << text.error().message << "\n";
    return 1;
  }
  auto document = json::parse_value(*text);
  if (!document.ok()) {
    std::cerr << document.error().message << "\n";
    return 1;
  }
  inputs.output = output_override(*document, inputs.sequence_id, flags);
  auto plan = build_ffmpeg_export_plan(*document, inputs);
  if (!plan.ok()) {
    std::cerr << plan.error().message << "\n";
    return 1;
  }
  std::cout << json::to_compact(plan_json(*plan)) << "\n";
  return 0;
}
