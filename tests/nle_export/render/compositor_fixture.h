/*
 * Runs the built vexlo program and the FFmpeg tools as child processes and turns what they write
 * into strings, lines and numbers that a test can compare. A typical path makes a small recording,
 * wraps it in a document, stores that in a request file, runs the worker on it, and then reads
 * packet times or RGB frames back from the output. Media and request files share the scratch
 * directory, where recordings already present are reused by name. Problems inside the FFmpeg
 * readers show up as empty or short text, not as an error.
 */
#pragma once
// Running the real program as the export worker, and reading what it wrote
// with the real ffprobe.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../plan/export_fixture.h"
#include "../yuv_psnr.h"
#include "vexlo/image_codec/image_codec.h"
#include "vexlo/core/base64.h"
#include "vexlo/media_probe/asset_probe.h"

// POSIX leaves this declaration to the program. It is handed to the spawn below, so the worker
// sees variables the test process has set.
extern char** environ;

namespace vexlo::nle::testing {

using vexlo::media_probe::inspect_media_source_file;

struct WorkerRun {
  // A normal exit gives 0 to 255, and death by a signal gives 1000 plus its number, so SIGKILL
  // reads as 1009.
  int exit_code = -1;
  // Standard error in the order it arrived, split at newlines, with the newlines removed.
  std::vector<std::string> lines;
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    for (const std::string& l : lines)
      if (l.rfind("worker_stage=", 0) == 0) out.push_back(l);
    return out;
  }
  // Gives the first error line without its 13-character prefix, or a visible placeholder, so that
  // a failed comparison still prints something readable.
  std::string error() const {
    for (const std::string& l : lines)
      if (l.rfind("worker_error=", 0) == 0) return l.substr(13);
    return "<none>";
  }
};

// VEXLO_BUILD_DIR must be set, because a string cannot be built from the null pointer getenv gives
// otherwise.
inline std::string vexlo_program() { return std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo"; }

// Collects until end of file or a read error and leaves the descriptor open for the caller. End of
// file comes once all write ends are closed.
inline std::string read_fd_all(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// Starts the worker; `on_line` sees each standard-error line as it comes and
// may kill the child.
template <class OnLine>
WorkerRun run_worker_with(const std::vector<std::string>& args, OnLine on_line) {
  // Owns the argument text. It must be complete before pointers into it are taken, since growing
  // the vector could move the strings.
  std::vector<std::string> argv_text{vexlo_program()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  int err_pipe[2];
  // Close-on-exec keeps both pipe ends out of the started program; the copy made as its standard
  // error does not inherit that flag and stays open.
  EXPECT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so 0 is success.
  EXPECT_EQ(::posix_spawn(&pid, argv_text[0].c_str(), &actions, nullptr, argv.data(), environ), 0);
  // The parent's own write end is closed next. Left open, it would keep the read loop from ever
  // seeing end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(err_pipe[1]);
  WorkerRun run;
  std::string pending;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(err_pipe[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // The pipe is drained before waitpid, so a talkative child cannot block on a full pipe while
    // the parent waits for it.
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    // One read may hold several lines or part of one: "a\nb\nc" yields a and b, and c waits for
    // the next read.
    for (std::size_t at; (at = pending.find('\n')) != std::string::npos;) {
      run.lines.push_back(pending.substr(0, at));
      pending.erase(0, at + 1);
      // The child is not yet reaped here, so its pid cannot have passed to another process when
      // the callback signals it.
      on_line(run.lines.back(), pid);
    }
  }
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  return run;
}

inline WorkerRun run_worker(const std::vector<std::string>& args) {
  return run_worker_with(args, [](const std::string&, pid_t) {});
}

// Goes through the shell and returns standard output alone. The exit status is dropped, so callers
// judge by the text.
inline std::string capture_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  // Appending by count keeps zero bytes, which raw RGB frames contain.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

inline std::vector<std::string> split_text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// ffprobe's `key=value` lines of the first video stream.
inline std::string probe_stream(const std::string& file, const std::string& entries) {
  // File names go inside single quotes, so they must not contain one.
  return capture_output("ffprobe -v error -select_streams v:0 -show_entries stream=" + entries +
                        " -of default=nw=1 '" + file + "'");
}

// Presentation times of the video packets in 100 ns units, ascending.
inline std::vector<long long> packet_times(const std::string& file) {
  std::vector<long long> times;
  for (const std::string& line : split_text_lines(capture_output(
           "ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv=p=0 '" + file + "'")))
    times.push_back(std::stoll(line));
  // Packets arrive in decoding order, which differs from presentation order when there are
  // B-frames.
  std::sort(times.begin(), times.end());
  return times;
}

// A one-colour recording with the given size, rate and length.
inline std::string solid_recording(const std::string& name, const std::string& colour, int width, int height,
                                   double seconds) {
  const stdfs::path path = scratch() / name;
  // ffmpeg reads "1.5", never the "1,5" a decimal-comma locale would give.
  std::ostringstream duration;
  duration.imbue(std::locale::classic());
  duration << seconds;
  // A file of this name is taken as it is, so another colour, size or length needs another name.
  if (!stdfs::exists(path))
    run_command("ffmpeg -v error -y -f lavfi -i color=c=" + colour + ":s=" + std::to_string(width) + "x" +
                std::to_string(height) + ":r=30:d=" + duration.str() + " -c:v libx264 -pix_fmt yuv420p '" +
                path.string() + "'");
  return path.string();
}

// The simplest exact document: one recording over the whole sequence.
inline ExportDoc single_clip_doc(const std::string& media, std::uint64_t duration_us, std::uint64_t width = 64,
                                 std::uint64_t height = 36) {
  // The same width and height go to the sequence and the asset, so no scaling is needed between
  // them.
  ExportDoc d;
  d.sequence({"v1"}, duration_us, width, height);
  d.asset("a1", "video", media, {{"width", width}, {"height", height}, {"codec", "h264"}});
  d.track("v1", "video", {clip("c1", "a1", 0, duration_us)});
  return d;
}

inline std::string write_request(const std::string& name, const json::Value& document, const std::string& output,
                                 std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                                 const std::string& quality = "fast") {
  // The sequence id is fixed, so the document must contain a sequence "s1". The raster here may
  // differ from the document's canvas.
  const json::Value request{{"document", document}, {"sequenceId", "s1"}, {"videoOutput", output},
                            {"width", width},       {"height", height},   {"fps", fps},
                            {"quality", quality}};
  const stdfs::path path = scratch() / name;
  write_export_text(path, json::to_compact(request));
  return path.string();
}

// A 32×32 webcam recording, blue with a green right half, and its asset
// fields.
inline json::Value webcam_asset(const std::string& path) {
  // The fingerprint is computed from the file itself, so the recording must exist before this
  // call.
  const auto facts = inspect_media_source_file(path);
  EXPECT_TRUE(facts.ok());
  return json::Value{{"codec", "h264"},
                     {"width", 32},
                     {"height", 32},
                     {"fingerprint", {{"byteLength", facts->byte_length}, {"partialSha256", facts->partial_sha256}}}};
}

inline std::string two_colour_webcam() {
  const std::string path = (scratch() / "webcam-blue-green.mp4").string();
  if (!stdfs::exists(path))
    run_command("ffmpeg -v error -y -f lavfi -i color=c=blue:s=32x32:r=30:d=1 -vf "
                "drawbox=x=16:y=0:w=16:h=32:color=green:t=fill -c:v libx264 -pix_fmt yuv444p '" + path + "'");
  return path;
}

// Frame n of an output as RGB.
inline std::string frame_rgb(const std::string& file, int n) {
  // n counts from 0. The backslash stops FFmpeg from reading the comma as the start of another
  // filter.
  return capture_output("ffmpeg -v error -i '" + file + "' -vf 'select=eq(n\\," + std::to_string(n) +
                        ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
}

// The first `count` frames of a width x height output as RGB in one decode,
// frame n at index n: for a test that reads several frames of one file.
inline std::vector<std::string> frames_rgb(const std::string& file, int count, std::uint32_t width,
                                           std::uint32_t height) {
  // Passthrough neither repeats nor drops frames, which keeps the indexes true. A 64x36 frame
  // takes 6,912 bytes.
  return test_yuv::split_frames(capture_output("ffmpeg -v error -i '" + file + "' -fps_mode passthrough -frames:v " +
                                               std::to_string(count) + " -f rawvideo -pix_fmt rgb24 -"),
                                std::size_t(width) * height * 3);
}

// A caption picture of one opaque colour, as the editor page sends it.
inline json::Value caption_raster(std::uint64_t start, std::uint64_t end, const std::string& animation,
                           std::array<float, 4> rect, std::array<std::uint8_t, 3> colour) {
  // The rectangle is x, y, width, height, and fractions of the size are cut off. With {10, 20, 8,
  // 4} the picture is 8x4 and its pivot is the centre, {14, 22}.
  const auto w = std::uint32_t(rect[2]), h = std::uint32_t(rect[3]);
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {colour[0], colour[1], colour[2], 255});
  return json::Value{{"clipId", "cap"},
                     {"startUs", start},
                     {"endUs", end},
                     {"ageStartUs", start},
                     {"ageEndUs", end},
                     {"speed", 1},
                     {"animation", animation},
                     {"pivot", {rect[0] + rect[2] / 2, rect[1] + rect[3] / 2}},
                     {"rect", {rect[0], rect[1], rect[2], rect[3]}},
                     {"png", encode_base64(capture::encode_png(rgba.data(), w, h).value())}};
}

}  // namespace vexlo::nle::testing
