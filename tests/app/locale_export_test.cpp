// The real program under a Russian and a German locale (both write a decimal
// comma), driven over its agent bridge as a local agent would, against the
// same program under LANG=C. A saved 640x360 montage with a caption track is
// opened in the editor; the agent imports a recording of two and a half
// seconds (picture and tone), trims its first half second, which leaves it
// as long as the caption clip, puts a zoom on it and exports it. FFmpeg as the program finds it is a stand-in that keeps the filter
// script and the subtitle file it is handed, then runs the real FFmpeg.
// Under each locale:
//   - the filter script and the subtitle file are the same bytes as under
//     "C" (the scratch folder's name, which carries the program's process
//     id, read as one placeholder), and the exported pictures are the same
//     frames;
//   - the export's progress reaches its total, 100 %;
//   - a 12.345 s sound file imported into the bin is probed as 12345000 µs.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fstream>
#include <sstream>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "empty_montage.h"
#include "program_agent.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

fs::path tmp() { return fs::path(std::getenv("VEXLO_TEST_TMP")); }

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A folder holding "ffmpeg", which copies the filter script it is handed,
// the subtitle file beside it and the name of their folder into `keep`
// before it runs the real FFmpeg, and "ffprobe", the real one.
fs::path keeping_ffmpeg(const fs::path& keep) {
  const fs::path dir = tmp() / "ffmpeg-tools";
  fs::create_directories(dir);
  const std::string real = run("command -v ffmpeg | tr -d '\\n'");
  const std::string k = keep.string();
  std::ofstream(dir / "ffmpeg") << "#!/bin/sh\n"
                                   "PATH=/usr/bin:/bin\n"
                                   "prev=\n"
                                   "for a in \"$@\"; do\n"
                                   "  if [ \"$prev\" = -filter_complex_script ]; then\n"
                                   "    cp \"$a\" '"
                                << k
                                << "/filter.txt'\n"
                                   "    dirname \"$a\" > '"
                                << k
                                << "/scratch.txt'\n"
                                   "    for s in \"$(dirname \"$a\")\"/*.ass; do\n"
                                   "      [ -f \"$s\" ] && cp \"$s\" '"
                                << k
                                << "/captions.ass'\n"
                                   "    done\n"
                                   "  fi\n"
                                   "  prev=$a\n"
                                   "done\n"
                                   "exec '"
                                << real << "' \"$@\"\n";
  fs::permissions(dir / "ffmpeg", fs::perms::owner_all);
  fs::create_symlink(run("command -v ffprobe | tr -d '\\n'"), dir / "ffprobe");
  return dir;
}

// The montage: the empty saved one at 640x360 with a caption track, whose
// one clip shows a cue from 0.2 s to 1.5 s from a caption document in the
// package's own media.
std::string montage_document(const fs::path& captions) {
  json doc = json::parse(kEmptyMontage);
  json& seq = doc["sequences"]["sequence-1"];
  seq["width"] = 640;
  seq["height"] = 360;
  seq["durationUs"] = 2'000'000;
  seq["trackIds"].push_back("caption-track-1");
  doc["assets"]["caption-asset-1"] = {
      {"id", "caption-asset-1"}, {"kind", "caption"},         {"name", "Captions"},
      {"fingerprint", json::object()}, {"location", {{"path", captions.string()}}}};
  const json clip = {{"id", "caption-clip-1"},
                     {"assetId", "caption-asset-1"},
                     {"timelineStartUs", 0},
                     {"durationUs", 2'000'000},
                     {"sourceStartUs", 0},
                     {"sourceDurationUs", 2'000'000},
                     {"speed", 1},
                     {"transform",
                      {{"positionX", 0}, {"positionY", 0}, {"scaleX", 1}, {"scaleY", 1}, {"rotation", 0},
                       {"anchorX", 0.5}, {"anchorY", 0.5}}},
                     {"crop", {{"top", 0}, {"right", 0}, {"bottom", 0}, {"left", 0}}},
                     {"opacity", 1},
                     {"audio", {{"gainDb", 0}, {"muted", false}, {"pan", 0}}},
                     {"effects",
                      {{{"id", "caption-1"},
                        {"kind", "caption"},
                        {"enabled", true},
                        {"parameters", {{"fontSize", 42.5}, {"positionY", 0.85}, {"color", "#ffffff"}}},
                        {"keyframes", json::array()}}}}};
  doc["tracks"]["caption-track-1"] = {{"id", "caption-track-1"}, {"revision", 0},     {"kind", "caption"},
                                      {"name", "Captions"},      {"visible", true},   {"locked", false},
                                      {"muted", false},          {"solo", false},     {"clips", {clip}}};
  return doc.dump();
}

// What one export left, under one locale.
struct Outcome {
  std::string filter;  // the scratch folder read as "<scratch>"
  std::string captions;
  std::string frames;  // FFmpeg's frame digests of the exported pictures
  json job;            // the export job's last record
  json probed;         // the 12.345 s sound file's asset as the bin lists it
};

class LocaleExport : public ::testing::Test {
 protected:
  void SetUp() override {
    keep_display_alive();
    clip_ = tmp() / "clip.mp4";
    run("ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=30:duration=2.5 -f lavfi -i "
        "sine=frequency=440:duration=2.5 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest '" +
        clip_.string() + "'");
    // 12.345 s at 48 kHz is a whole number of samples: 592560.
    tone_ = tmp() / "tone.wav";
    run("ffmpeg -v error -y -f lavfi -i sine=frequency=220:sample_rate=48000 -t 12.345 '" + tone_.string() + "'");
    ASSERT_TRUE(fs::exists(clip_) && fs::exists(tone_));
    keep_ = tmp() / "kept";
    fs::create_directories(keep_);
    tools_ = keeping_ffmpeg(keep_);
  }

  // The montage exported by the program started under `locale`.
  void export_under(const std::string& locale, Outcome& out) {
    const fs::path package = tmp() / "Film.vexlo";
    const fs::path exported = tmp() / "export.mp4";
    fs::remove_all(package);
    fs::remove(exported);
    for (const char* name : {"filter.txt", "captions.ass", "scratch.txt"}) fs::remove(keep_ / name);
    const fs::path captions = package / "media" / "owned" / "captions-1.json";
    const std::string created =
        devtool("nle_create_project",
                R"({"projectPath":")" + package.string() + R"(","document":)" + montage_document(captions) + "}");
    ASSERT_NE(created.find("\"projectPath\""), std::string::npos) << created;
    fs::create_directories(captions.parent_path());
    std::ofstream(captions) << R"({"cues":[{"startUs":200000,"endUs":1500000,"text":"Привет, Vexlo 1,5"}]})";

    fs::remove(Bridge::session_file());
    const std::string env_names[] = {"LANG", "LC_ALL", "VEXLO_NLE_PROJECT", "VEXLO_OPEN_NLE", "VEXLO_AGENT_BRIDGE",
                                     "VEXLO_FFMPEG_DIR"};
    const std::string env_values[] = {locale, locale, package.string(), "1", "1", tools_.string()};
    for (int i = 0; i < 6; ++i) setenv(env_names[i].c_str(), env_values[i].c_str(), 1);
    Program program(tmp() / ("program-" + locale + ".log"));
    for (const std::string& name : env_names) unsetenv(name.c_str());
    ASSERT_TRUE(program.ok());

    Bridge agent;
    ASSERT_TRUE(agent.connect_from_session_file()) << "no agent bridge under " << locale;
    ASSERT_TRUE(wait_for([&] { return agent.ask("bridge.status", json::object())["result"]["editor"]["attached"] == true; },
                         90s))
        << "the editor never attached under " << locale;
    const json imported = agent.ask("media.import", {{"paths", {clip_.string()}}, {"place", "append"}});
    ASSERT_EQ(imported["ok"], true) << imported.dump();
    const json binned = agent.ask("media.import", {{"paths", {tone_.string()}}, {"place", "none"}});
    ASSERT_EQ(binned["ok"], true) << binned.dump();

    const json timeline = agent.ask("editor.readTimeline", json::object());
    ASSERT_EQ(timeline["ok"], true) << timeline.dump();
    std::string video_clip;
    for (const json& c : timeline["result"]["clips"])
      if (c["track"] == "video-track-1") video_clip = c["id"];
    ASSERT_FALSE(video_clip.empty()) << timeline.dump();
    const json zoom = {{"id", "zoom-1"},
                       {"kind", "zoom"},
                       {"enabled", true},
                       {"parameters", {{"scale", 1.35}, {"centerX", 0.625}, {"centerY", 0.4}, {"zoomStrength", 0.75}}},
                       {"keyframes", json::array()}};
    const json edited = agent.ask(
        "editor.applyCommands",
        {{"expectedRevision", timeline["result"]["revision"]},
         {"commands",
          {{{"type", "trim"}, {"clipId", video_clip}, {"edge", "start"}, {"atUs", 500'000}},
           {{"type", "setFields"}, {"clipId", video_clip}, {"fields", {{"effects", {zoom}}}}}}}});
    ASSERT_EQ(edited["ok"], true) << edited.dump();

    const json started = agent.ask("export.start", {{"outputPath", exported.string()}, {"overwrite", true}});
    ASSERT_EQ(started["ok"], true) << started.dump();
    const json job_id = started["result"]["jobId"];
    ASSERT_TRUE(job_id.is_string()) << started.dump();
    ASSERT_TRUE(wait_for(
        [&] {
          const json got = agent.ask("jobs.get", {{"jobId", job_id}});
          if (got["ok"] == true) out.job = got["result"];
          const json phase = out.job.is_object() ? out.job["phase"] : json();
          return phase == "completed" || phase == "failed" || phase == "cancelled";
        },
        300s))
        << "the export never ended under " << locale << ": " << out.job.dump();
    ASSERT_EQ(out.job["phase"], "completed") << out.job.dump();
    ASSERT_TRUE(fs::exists(exported));

    const json assets = agent.ask("editor.listAssets", json::object());
    for (const json& a : assets["result"])
      if (a["kind"] == "audio") out.probed = a;

    std::string scratch = read_text(keep_ / "scratch.txt");
    while (!scratch.empty() && scratch.back() == '\n') scratch.pop_back();
    ASSERT_FALSE(scratch.empty()) << "FFmpeg was never handed a filter script under " << locale;
    out.filter = replaced_all(read_text(keep_ / "filter.txt"), scratch, "<scratch>");
    out.captions = read_text(keep_ / "captions.ass");
    out.frames = run("ffmpeg -v error -i '" + exported.string() + "' -map 0:v -f framemd5 -");
    fs::copy_file(exported, tmp() / ("export-" + locale + ".mp4"), fs::copy_options::overwrite_existing);
  }

  fs::path clip_, tone_, keep_, tools_;
};

// The job's progress as a share of its total, in percent.
double percent(const json& job) {
  if (!job["completed"].is_number() || !job["total"].is_number() || job["total"].get<double>() <= 0) return -1;
  return 100 * job["completed"].get<double>() / job["total"].get<double>();
}

TEST_F(LocaleExport, RussianAndGermanExportAsUnderC) {
  Outcome plain;
  ASSERT_NO_FATAL_FAILURE(export_under("C", plain));
  ASSERT_FALSE(plain.filter.empty());
  ASSERT_NE(plain.captions.find("Привет, Vexlo 1,5"), std::string::npos) << plain.captions;
  ASSERT_NE(plain.captions.find("\\pos("), std::string::npos) << plain.captions;
  ASSERT_FALSE(plain.frames.empty());
  EXPECT_EQ(percent(plain.job), 100) << plain.job.dump();
  EXPECT_EQ(plain.probed["durationUs"], 12'345'000) << plain.probed.dump();

  for (const std::string locale : {"ru_RU.UTF-8", "de_DE.UTF-8"}) {
    SCOPED_TRACE(locale);
    Outcome seen;
    ASSERT_NO_FATAL_FAILURE(export_under(locale, seen));
    EXPECT_EQ(seen.filter, plain.filter);
    EXPECT_EQ(seen.captions, plain.captions);
    EXPECT_EQ(seen.frames, plain.frames);
    EXPECT_EQ(percent(seen.job), 100) << seen.job.dump();
    EXPECT_EQ(seen.probed["durationUs"], 12'345'000) << seen.probed.dump();
  }
}

}  // namespace
}  // namespace vexlo::test
