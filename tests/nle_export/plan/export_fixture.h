/*
 * Builds editor project documents as JSON in memory and turns them into export plans or plan error
 * text. Clips and effects come from free functions and go into tracks on a chained document
 * builder, whose single sequence is always "s1", the id the plan helpers fall back to. Document
 * edits are not validated here, so a test can build a malformed project on purpose. The media
 * helpers write small files into a shared scratch folder, sized like the default sequence and
 * assets.
 */
#pragma once
// Editor documents for export plan tests, built as the page saves them, and
// media made by FFmpeg's own test sources.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/nle/export/plan/export_plan.h"

namespace vexlo::nle::testing {

using vexlo::nle::export_plan::ExportOutputOverride;
using vexlo::nle::export_plan::ExportPlanInputs;
using vexlo::nle::export_plan::FfmpegExportPlan;
using vexlo::nle::export_plan::build_ffmpeg_export_plan;

namespace stdfs = std::filesystem;

inline stdfs::path scratch() {
  const char* tmp = std::getenv("VEXLO_TEST_TMP");
  return stdfs::path(tmp ? tmp : "/tmp");
}

// Named apart from the package tests' write_text (package_fixture.h), which
// creates the parent folder: the export run tests link both into one program.
inline void write_export_text(const stdfs::path& path, const std::string& text) {
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // caller goes on. The folder must already exist, as a failed open is not reported.
  std::ofstream(path, std::ios::binary) << text;
}

// Times are in microseconds: a start of 0 and a duration of 2000000 fill the first two seconds.
// The source range equals the timeline range because speed is 1, so a test that patches the speed
// must patch sourceDurationUs too if the two are to agree.
inline json::Value clip(const std::string& id, const std::string& asset, std::uint64_t start, std::uint64_t duration,
                        json::Value extra = json::Value::object()) {
  json::Value c{{"id", id},
                {"assetId", asset},
                {"timelineStartUs", start},
                {"durationUs", duration},
                {"sourceStartUs", 0},
                {"sourceDurationUs", duration},
                {"speed", 1},
                {"transform",
                 {{"positionX", 0}, {"positionY", 0}, {"scaleX", 1}, {"scaleY", 1}, {"rotation", 0}, {"anchorX", 0.5},
                  {"anchorY", 0.5}}},
                {"crop", {{"top", 0}, {"right", 0}, {"bottom", 0}, {"left", 0}}},
                {"opacity", 1},
                {"audio", {{"gainDb", 0}, {"muted", false}, {"pan", 0}}},
                {"effects", json::Value::array()}};
  // A merge patch goes into nested objects, so patching only the gain keeps muted and pan. Arrays
  // such as effects are replaced whole, and a null removes its key.
  c.merge_patch(extra);
  return c;
}

// The id comes from the kind alone ("zoom" gives "zoom-1"), so two effects of one kind on a clip
// share an id unless the caller changes it.
inline json::Value effect(const std::string& kind, json::Value parameters) {
  return json::Value{{"id", kind + "-1"}, {"kind", kind}, {"enabled", true}, {"parameters", std::move(parameters)},
                     {"keyframes", json::Value::array()}};
}

// The card a recording import gives its recording: padding, corners, a
// shadow and a light-glass border on a gradient.
inline json::Value recording_card() {
  return effect("background", {{"backgroundType", "gradient"},
                               {"backgroundValue", "gradient:135:#203040,#406080"},
                               {"gradientAngle", 135},
                               {"padding", 0.08},
                               {"radius", 24},
                               {"shadow", 40},
                               {"borderEnabled", true},
                               {"borderStyle", "light-glass"}});
}

struct ExportDoc {
  json::Value doc{{"format", "vexlo-nle-project"},
                  {"documentVersion", 1},
                  {"id", "p1"},
                  {"activeSequenceId", "s1"},
                  {"assets", json::Value::object()},
                  {"sequences", json::Value::object()},
                  {"tracks", json::Value::object()}};

  // Calling this again replaces "s1". The ids listed here need matching track() calls, which may
  // come in any order. The frame rate is a ratio, so 30000 over 1001 can be given exactly.
  ExportDoc& sequence(std::vector<std::string> track_ids, std::uint64_t duration = 2000000, std::uint64_t width = 64,
                      std::uint64_t height = 36, std::uint64_t num = 30, std::uint64_t den = 1) {
    doc["sequences"]["s1"] = json::Value{{"id", "s1"},
                                         {"width", width},
                                         {"height", height},
                                         {"durationUs", duration},
                                         {"background", "#203040"},
                                         {"trackIds", track_ids},
                                         {"frameRate", {{"numerator", num}, {"denominator", den}}}};
    return *this;
  }
  ExportDoc& asset(const std::string& id, const std::string& kind, const std::string& path,
                   json::Value extra = json::Value::object()) {
    json::Value a{{"id", id},   {"kind", kind},     {"width", 64}, {"height", 36},
                  {"fingerprint", json::Value::object()}, {"location", {{"path", path}}}};
    a.merge_patch(extra);
    doc["assets"][id] = std::move(a);
    return *this;
  }
  ExportDoc& track(const std::string& id, const std::string& kind, std::vector<json::Value> clips,
                   json::Value extra = json::Value::object()) {
    json::Value t{{"id", id}, {"kind", kind}, {"visible", true}, {"muted", false}, {"clips", std::move(clips)}};
    t.merge_patch(extra);
    doc["tracks"][id] = std::move(t);
    return *this;
  }
  // Mutable, so a test can edit the sequence in place; call sequence() first.
  json::Value& seq() { return doc["sequences"]["s1"]; }
};

inline int run_command(const std::string& command) {
  // std::system gives a wait status, not an exit code. A command that exits with 3 returns 3 here,
  // and one ended by a signal returns -1.
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A small clip with picture and sound, made once per test binary.
inline std::string media_clip() {
  const stdfs::path path = scratch() / "clip.mp4";
  // Any existing file of this name is reused, so delete it after changing the command below.
  if (!stdfs::exists(path)) {
    run_command("ffmpeg -v error -y -f lavfi -i testsrc=s=64x36:r=30:d=4 -f lavfi -i sine=f=440:d=4 "
                "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '" + path.string() + "'");
  }
  return path.string();
}

// A person matte's mask for media_clip(): black on the left half, white on
// the right, made once per test binary.
inline std::string mask_clip() {
  const stdfs::path path = scratch() / "mask.mp4";
  if (!stdfs::exists(path)) {
    // Size, rate and length match media_clip(), so both have 120 frames. The white box starts at
    // x=32 of 64.
    run_command("ffmpeg -v error -y -f lavfi -i color=c=black:s=64x36:r=30:d=4,drawbox=x=32:y=0:w=32:h=36:c=white:t=fill "
                "-c:v libx264 -pix_fmt yuv420p '" + path.string() + "'");
  }
  return path.string();
}

inline ExportPlanInputs inputs_for(std::string sequence_id, ExportOutputOverride output = {},
                                   std::optional<std::string> background_image = std::nullopt) {
  ExportPlanInputs inputs;
  inputs.sequence_id = std::move(sequence_id);
  inputs.output = output;
  inputs.background_image_path = std::move(background_image);
  return inputs;
}

inline Result<FfmpegExportPlan> plan(const json::Value& doc, ExportPlanInputs inputs = {}) {
  if (inputs.sequence_id.empty()) inputs.sequence_id = "s1";
  return build_ffmpeg_export_plan(doc, inputs);
}

inline std::string plan_error_text(const json::Value& doc, ExportPlanInputs inputs = {}) {
  auto p = plan(doc, std::move(inputs));
  // The marker makes an unexpected success show up as a readable mismatch, and error() is read
  // only on failure.
  return p.ok() ? std::string("<planned>") : p.error().message;
}

}  // namespace vexlo::nle::testing
