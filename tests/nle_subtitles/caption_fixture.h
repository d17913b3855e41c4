/*
 * Builds projects as JSON, runs programs on them and hands back their text or pixels. A test takes
 * a folder from scratch, fills a Doc, saves it there and gives the project to telemetry_ass; to
 * look at the picture it passes the subtitle filter to burn_frame. The folder is what the steps
 * share: the project, captured streams, filter script and frame have fixed names in it, so a later
 * run replaces the files of an earlier one. Results already returned are copies in memory and stay
 * as they were.
 */
#pragma once
// Editor documents with caption, overlay and cursor tracks, the
// vexlo-nle-core program run as a child, and FFmpeg burning a written
// subtitle file over a test source.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vexlo/core/decimal_text.h"
#include "vexlo/core/json.h"

// POSIX leaves this declaration to the program. Passing it on gives children the parent's
// environment, including the PATH that ffmpeg is found by.
extern char** environ;

namespace vexlo::nle::testing {

namespace stdfs = std::filesystem;

// The process id keeps test programs running side by side apart, and the name keeps tests apart.
// Any earlier content is removed, so a second call with the same name empties the folder the first
// one returned.
inline stdfs::path scratch(const std::string& name) {
  const char* tmp = std::getenv("VEXLO_TEST_TMP");
  stdfs::path dir = stdfs::path(tmp ? tmp : "/tmp") / ("vexlo-captions-" + std::to_string(::getpid())) / name;
  stdfs::remove_all(dir);
  stdfs::create_directories(dir);
  return dir;
}

inline void write_text(const stdfs::path& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the text is in the file before a
  // child process opens it.
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string; burn_frame relies on this when FFmpeg
// left no frame.
inline std::string read_text(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The id comes from the kind alone, so two effects of one kind on the same clip would share it.
inline json::Value effect(const std::string& kind, json::Value parameters, bool enabled = true) {
  return json::Value{{"id", kind + "-1"}, {"kind", kind}, {"enabled", enabled}, {"parameters", std::move(parameters)},
                     {"keyframes", json::Value::array()}};
}

// At speed 1 with equal source and timeline durations, a time in the source equals the time since
// the clip's start. Tests of other speeds change the fields afterwards. The start may be negative.
inline json::Value clip(const std::string& id, const std::string& asset, std::int64_t start, std::int64_t duration,
                        std::vector<json::Value> effects = {}) {
  return json::Value{{"id", id},
                     {"assetId", asset},
                     {"timelineStartUs", start},
                     {"durationUs", duration},
                     {"sourceStartUs", 0},
                     {"sourceDurationUs", duration},
                     {"speed", 1},
                     {"transform",
                      {{"positionX", 0}, {"positionY", 0}, {"scaleX", 1}, {"scaleY", 1}, {"rotation", 0},
                       {"anchorX", 0.5}, {"anchorY", 0.5}}},
                     {"crop", {{"top", 0}, {"right", 0}, {"bottom", 0}, {"left", 0}}},
                     {"opacity", 1},
                     {"audio", {{"gainDb", 0}, {"muted", false}, {"pan", 0}}},
                     {"effects", effects}};
}

// A project with the single sequence s1. The calls that add to it return the object for chaining,
// and the JSON is open so that tests can alter or erase fields the helpers always write.
struct Doc {
  json::Value doc{{"format", "vexlo-nle-project"}, {"documentVersion", 1}, {"id", "p1"}, {"activeSequenceId", "s1"},
                  {"assets", json::Value::object()}, {"sequences", json::Value::object()},
                  {"tracks", json::Value::object()}};
  std::vector<std::string> track_ids;

  // The frame rate is a fraction, so 30000/1001 can be given exactly; the default is 10 frames a
  // second.
  explicit Doc(std::int64_t duration = 3'000'000, std::uint32_t width = 1920, std::uint32_t height = 1080,
               std::uint32_t num = 10, std::uint32_t den = 1) {
    doc["sequences"]["s1"] = json::Value{{"id", "s1"}, {"width", width}, {"height", height}, {"durationUs", duration},
                                         {"background", "#000000"}, {"trackIds", json::Value::array()},
                                         {"frameRate", {{"numerator", num}, {"denominator", den}}}};
  }
  Doc& asset(const std::string& id, const std::string& kind, const std::string& path, json::Value extra = {}) {
    json::Value a{{"id", id}, {"kind", kind}, {"location", {{"path", path}}}};
    // An extra object is laid over the defaults and may replace them; any other value, such as the
    // empty default, is ignored.
    if (extra.is_object()) a.merge_patch(extra);
    doc["assets"][id] = std::move(a);
    return *this;
  }
  Doc& track(const std::string& id, const std::string& kind, std::vector<json::Value> clips, json::Value extra = {}) {
    json::Value t{{"id", id}, {"kind", kind}, {"visible", true}, {"muted", false}, {"solo", false},
                  {"clips", std::move(clips)}};
    if (extra.is_object()) t.merge_patch(extra);
    doc["tracks"][id] = std::move(t);
    // The sequence lists tracks in the order of the calls. Adding an id twice would replace the
    // track but list it twice.
    doc["sequences"]["s1"]["trackIds"].push_back(id);
    return *this;
  }
  // A caption track whose one clip shows the cues of a caption document.
  Doc& captions(const stdfs::path& dir, const std::string& id, const std::string& cues, json::Value style,
                std::int64_t duration = 3'000'000) {
    // All names derive from the track id: t1 gives captions-t1.json, asset a-t1 and clip c-t1.
    // Tests use these names to reach the file or the asset later.
    const stdfs::path file = dir / ("captions-" + id + ".json");
    write_text(file, cues);
    asset("a-" + id, "caption", file.string());
    return track(id, "caption", {clip("c-" + id, "a-" + id, 0, duration, {effect("caption", std::move(style))})});
  }
  // Writes the document as it stands now, so edits made later need another save before the program
  // can see them.
  stdfs::path save(const stdfs::path& dir) const {
    const stdfs::path file = dir / "project.json";
    write_text(file, doc.dump());
    return file;
  }
};

struct ChildRun {
  // Stays -1 if the program could not be started, and is -1 too if a signal ended it.
  int exit = -1;
  std::string out;
  std::string err;
  // Linux reports this peak in units of 1024 bytes.
  long max_rss_kb = 0;
};

// Runs a program with arguments (no shell), capturing its output streams
// and its peak memory.
inline ChildRun run_program(const std::vector<std::string>& args, const stdfs::path& dir) {
  const stdfs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The streams go to files rather than pipes, so a child with much to say cannot stall on a full
  // pipe while the parent waits for it.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  // The pointers lead into args, which must stay unchanged until the child has started. The cast
  // is there because posix_spawnp takes pointers to non-const characters.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  ChildRun run;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // Filled by wait4 for this one child; the total for all children would carry the peak of the
  // largest earlier one.
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.max_rss_kb = usage.ru_maxrss;
  // Read only after the wait, when the child has written everything.
  run.out = read_text(out);
  run.err = read_text(err);
  return run;
}

inline std::string tool() {
  const char* build = std::getenv("VEXLO_BUILD_DIR");
  // The joined path always contains a slash, so posix_spawnp runs this very file instead of
  // searching PATH.
  return (stdfs::path(build ? build : ".") / "vexlo-nle-core").string();
}

inline ChildRun telemetry_ass(const stdfs::path& project, const stdfs::path& out, const std::string& sequence = "s1") {
  return run_program({tool(), "telemetry-ass", project.string(), sequence, out.string()}, project.parent_path());
}

// The Dialogue lines of a subtitle file.
inline std::vector<std::string> dialogue_lines(const std::string& ass) {
  std::vector<std::string> out;
  std::istringstream in(ass);
  for (std::string line; std::getline(in, line);) {
    // The prefix leaves out the header, including its Style and Format lines.
    if (line.starts_with("Dialogue: ")) out.push_back(line);
  }
  return out;
}

struct Gray {
  int width = 0;
  int height = 0;
  std::string pixels;
  // Rows follow each other without padding, one byte per pixel. Without the cast, a value of 200
  // would read as -56 where char is signed. The caller keeps x and y inside the picture.
  int at(int x, int y) const { return static_cast<unsigned char>(pixels[static_cast<std::size_t>(y) * width + x]); }
};

// One frame at `seconds` of a grey test picture with the subtitle file
// burnt in, as 8-bit grey; the filter text comes from the export plan.
inline Gray burn_frame(const stdfs::path& dir, const std::string& filter, double seconds, int grey = 128,
                       int width = 1920, int height = 1080, int* exit_code = nullptr) {
  const stdfs::path script = dir / "graph.txt";
  // Handing the graph over in a file leaves only FFmpeg's own filter syntax to be escaped. The
  // labels tie the first input to the output that is mapped below.
  write_text(script, "[0:v]" + filter + "[v]");
  char colour[16];
  std::snprintf(colour, sizeof colour, "0x%02x%02x%02x", grey, grey, grey);
  const stdfs::path frame = dir / "frame.gray";
  // At 5 frames a second the extra 0.2 s is one frame: for 1.4 s the source lasts 1.6 s and its
  // last frame starts at 1.4. The seek stands after the input, so frames pass the filter with
  // their true times and the earlier ones are then dropped; a seek before the input could shift
  // the times the subtitles are matched against.
  ChildRun run = run_program({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                         "color=c=" + std::string(colour) + ":s=" + std::to_string(width) + "x" +
                             std::to_string(height) + ":r=5:d=" + fixed_decimal(seconds + 0.2, 6),
                         "-filter_complex_script", script.string(), "-map", "[v]", "-ss", fixed_decimal(seconds, 6),
                         "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", frame.string()},
                        dir);
  if (exit_code != nullptr) *exit_code = run.exit;
  EXPECT_EQ(run.exit, 0) << run.err;
  Gray g;
  g.width = width;
  g.height = height;
  g.pixels = read_text(frame);
  // Replaces a missing or short frame with black, so that reading any pixel stays within the
  // string after a failed run.
  if (g.pixels.size() != static_cast<std::size_t>(width) * height) g.pixels.assign(static_cast<std::size_t>(width) * height, 0);
  return g;
}

}  // namespace vexlo::nle::testing
