/*
 * Turns a video-only render into the finished MP4 by running FFmpeg as a child process, which
 * copies the picture stream and encodes the plan's audio, if there is some, beside it. The old
 * output is cleared, the arguments are built, and a polling loop then watches the child until
 * cancel, stall, poll error or exit. Two atomics of the caller are shared with that loop: one asks
 * for cancel, the other shows the running child's id. Success deletes the video-only file, while a
 * nonzero exit keeps it and names it in the error.
 */
#include "vexlo/nle/export/render/mp4_finalize.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "vexlo/nle/export/plan/export_text.h"
#include "vexlo/media_probe/media_tools.h"
#include "vexlo/runtime/media_process.h"
#include "vexlo/runtime/media_process_time.h"
#include "vexlo/runtime/stderr_tail.h"

namespace vexlo::nle::export_render {

using vexlo::media_probe::build_media_tool_command;
using vexlo::media_probe::kFfmpeg;
using vexlo::nle::export_plan::seconds_text;

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr auto kFinalizeStderrGrace = std::chrono::milliseconds(2000);

struct FinalizeControl {
  const std::atomic<bool>& cancel;
  std::atomic<std::uint32_t>& process_id;
  std::chrono::seconds stall;
};

Error finalize_error(std::string message) { return make_error("D3D11_EXPORT_FINALIZE", std::move(message)); }

// The error_code overload reports instead of throwing, so a missing file or a refused delete does
// not replace the result being returned.
void remove_quietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// FFmpeg's text as valid UTF-8: each byte that starts no valid sequence
// becomes U+FFFD, so a message in another encoding still reads.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // The lead byte's high bits give the length: 0xC3 shifted right by five is 6, so two bytes. A
    // stray continuation byte such as 0x80 matches no case and yields 0.
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // Refuses a sequence cut off by the end of the text before its later bytes are read, along
    // with the overlong leads 0xC0 and 0xC1.
    bool valid = length != 0 && i + length <= bytes.size() && !(length == 2 && c < 0xC2) && !(c > 0xF4);
    for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
    if (valid && length == 3) {
      const auto c1 = static_cast<unsigned char>(bytes[i + 1]);
      // 0xE0 with a second byte under 0xA0 is an overlong form; 0xED with one from 0xA0 up encodes
      // a surrogate.
      valid = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
    }
    if (valid && length == 4) {
      const auto c1 = static_cast<unsigned char>(bytes[i + 1]);
      // The first bound rejects overlong forms, the second code points above U+10FFFF.
      valid = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    if (valid) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      // Moving on by a single byte keeps a valid character right after the bad one: 0xE9 followed
      // by a plain t gives U+FFFD, then t.
      ++i;
    }
  }
  return out;
}

std::string trimmed(std::string text) {
  // isspace needs a value in unsigned char range, and bytes above 0x7F can be negative as plain
  // char.
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  return text.substr(start);
}

Result<std::vector<std::string>> finalize_arguments(const CompositorExportPlan& plan, const std::string& video_path,
                                                    const std::string& output_path, const std::string& graph_path) {
  // The render must stay input 0, which both 0:v:0 maps below rely on, so audio inputs go after
  // it.
  std::vector<std::string> args{"-y", "-v", "error", "-i", video_path};
  if (!plan.audioInputs.empty()) {
    const std::vector<std::string> inputs = build_compositor_audio_arguments(plan.audioInputs);
    args.insert(args.end(), inputs.begin(), inputs.end());
    VX_ASSIGN_OR_RETURN(std::vector<std::string> graph,
                        place_compositor_audio_graph(build_compositor_audio_graph(plan.audioInputs, plan.sequenceDurationUs),
                                                graph_path));
    args.insert(args.end(), graph.begin(), graph.end());
    args.insert(args.end(), {"-map", "0:v:0", "-map", "[aout]", "-c:v", "copy", "-c:a", "aac", "-b:a", "320k", "-ar",
                             "48000"});
  } else {
    args.insert(args.end(), {"-map", "0:v:0", "-an", "-c:v", "copy"});
  }
  // Types 7 and 8 are H.264's SPS and PPS, which an avc1 track carries in its sample description
  // instead of the stream. FFmpeg applies options to the file that follows them, so output_path
  // stays last.
  args.insert(args.end(), {"-bsf:v", "filter_units=remove_types=7|8", "-tag:v", "avc1", "-t",
                           seconds_text(plan.sequenceDurationUs), "-movflags", "+faststart", output_path});
  return args;
}

// Waits for the tree even when the terminate call failed, and reports that first failure ahead of
// the wait's.
Status stop_child(runtime::MediaChild& child) {
  Status ended = runtime::terminate_media_job(child);
  auto awaited = runtime::await_media_child_tree_exit(child);
  if (!ended.ok()) return ended;
  VX_TRY(awaited);
  return {};
}

// The exit of the tree: its last error lines (for at most two seconds, since
// a process that left the tree may hold the pipe), then the outcome.
Status finalizer_ended(runtime::StderrTail& tail, std::int32_t exit_code, const std::string& video_path,
                       const std::string& output_path) {
  tail.finish(kFinalizeStderrGrace);
  if (exit_code == 0) {
    remove_quietly(video_path);
    return {};
  }
  remove_quietly(output_path);
  std::string errors = trimmed(utf8_lossy(tail.bytes()));
  if (tail.cut()) errors = std::string(kFinalizeStderrCutMark) + errors;
  return finalize_error("D3D11 MP4 finalization failed (video-only render kept at " + video_path + "): " + errors);
}

Status run_finalizer(const CompositorExportPlan& plan, const std::string& video_path, const std::string& output_path,
                     const std::string& graph_path, const FinalizeControl& control) {
  VX_ASSIGN_OR_RETURN(std::vector<std::string> args, finalize_arguments(plan, video_path, output_path, graph_path));
  auto command = build_media_tool_command(kFfmpeg);
  if (!command.ok()) return finalize_error("start D3D11 MP4 finalization: " + command.error().message);
  command->arguments = std::move(args);
  auto spawned = runtime::spawn_media_process_default(*command);
  if (!spawned.ok()) return finalize_error("start D3D11 MP4 finalization: " + spawned.error().message);
  runtime::MediaChild child = std::move(spawned).value();
  runtime::StderrTail tail(std::move(child.stderr_reader), kFinalizeStderrLimit);
  // With no reader, a full stderr pipe would block FFmpeg, so the child is stopped here.
  if (Status started = tail.start(); !started.ok()) {
    (void)stop_child(child);
    return finalize_error("start compositor MP4 finalization reader: " + started.error().message);
  }
  control.process_id.store(child.process_id);
  // A tree that uses no processor time through the whole limit waits for
  // something that will not come.
  runtime::MediaChildStretch silence(child);
  for (;;) {
    // Cancel is looked at before the exit status, so it wins even over a child that has just
    // finished.
    if (control.cancel.load()) {
      (void)stop_child(child);
      control.process_id.store(0);
      tail.finish(std::chrono::milliseconds(0));
      remove_quietly(video_path);
      remove_quietly(output_path);
      return finalize_error("cancelled");
    }
    auto status = runtime::poll_media_job(child);
    // The order matters: status is readable after a good poll, and a child that has exited is not
    // tested for idleness.
    if (!status.ok() || (!status->exited && silence.idle_for(child, control.stall))) {
      (void)stop_child(child);
      control.process_id.store(0);
      tail.finish(std::chrono::milliseconds(0));
      if (status.ok())
        return finalize_error("Compositor MP4 finalization stalled without progress for " +
                              std::to_string(control.stall.count()) + " seconds");
      return finalize_error("wait for D3D11 MP4 finalization: " + status.error().message);
    }
    if (status->exited) {
      control.process_id.store(0);
      return finalizer_ended(tail, status->exit_code, video_path, output_path);
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace

Status finalize_compositor_mp4(const CompositorExportPlan& plan, const std::string& video_path, const std::string& output_path,
                          const std::atomic<bool>& cancel, std::atomic<std::uint32_t>& process_id,
                          std::chrono::seconds stall) {
  // Removed first, so that a failure to start does not leave an earlier run's output looking like
  // this one's.
  remove_quietly(output_path);
  const std::string graph_path = compositor_audio_graph_path(video_path);
  Status done = run_finalizer(plan, video_path, output_path, graph_path, FinalizeControl{cancel, process_id, stall});
  remove_quietly(graph_path);
  return done;
}

}  // namespace vexlo::nle::export_render
