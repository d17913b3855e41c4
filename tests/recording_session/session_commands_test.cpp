// The recording session's commands through the command table: argument
// decoding, the idle runtime, the size estimate, free space and the
// refusals without a session.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "../commands/call_and_wait.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/recording/recovery.h"
#include "vexlo/recording_session/disk_space.h"
#include "vexlo/recording_session/register_commands.h"
#include "vexlo/recording_session/video_runtime.h"
#include "vexlo/settings/settings_document.h"
#include "vexlo/settings/settings_files.h"
#include "vexlo/app/program_states.h"

namespace vexlo::recording_session {
namespace {


// Sends commands by name with JSON arguments through a command table and compares the replies as
// text, so argument decoding, error wording and session behaviour are checked together. The
// fixture registers the commands, runs them against a stub host, and keeps one recording state
// that both the commands and the test hold. A test can therefore plant a session or a phase, call
// a command, and then read the reply, the state and the event names the host collected. The free
// space test asks df for the same figure instead of using a fixed number.
class Host : public commands::AppHost {
 public:
  void emit(std::string_view event, const json::Value&) override { emitted.emplace_back(event); }
  void emit_to(std::string_view, std::string_view, const json::Value&) override {}
  Status eval_script(std::string_view, std::string) override { return {}; }
  platform::MainLoop& main_loop() override { return loop_; }
  platform::InlineMainLoop loop_;
  std::vector<std::string> window_labels() const override { return {"main"}; }
  // Holds event names without their payloads, and nothing from emit_to, so a test here can show
  // that an event went out but not what it carried.
  std::vector<std::string> emitted;
};

class RecordingCommands : public ::testing::Test {
 protected:
  RecordingCommands() : app(host), runtime(1, 1), dispatcher(table, app, runtime) {
    register_recording_session_commands(table, states, states, states, states);
    // Set after the commands were registered, so they have to look up the recording state through
    // the program states when they run, not when they are registered.
    states.video_recording = state;
  }

  std::string call(const std::string& name, const std::string& json_args) {
    return commands::testing::call_and_wait(dispatcher, name, json_args, "main");
  }

  std::shared_ptr<VideoRecordingState> state = std::make_shared<VideoRecordingState>();
  Host host;
  vexlo::app::ProgramStates states;
  commands::App app;
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  // Declared last because it is built from the table, the app and the runtime; members are
  // constructed in declaration order and destroyed in reverse.
  commands::Dispatcher dispatcher;
};

// The whole reply is compared as one string, so key order and the explicit nulls are part of the
// contract with the pages.
TEST_F(RecordingCommands, IdleRuntimeOnAFreshProfile) {
  EXPECT_EQ(call("get_video_runtime", "{}"),
            R"({"mode":null,"phase":"idle","region":null,"regionEditable":false,"outputPath":null,"audioPath":null,)"
            R"("systemAudioPath":null,"microphoneAudioPath":null,"projectPath":null,"error":null,)"
            R"("countdownRemaining":null,"resumePending":false,"frames":0,"droppedFrames":0,"durationMs":0,)"
            R"("estimatedBytes":0,"microphoneAvailable":false,"microphoneMuted":false,"durationAtMs":null})");
}

TEST_F(RecordingCommands, SizeEstimates) {
  struct Case {
    const char* args;
    const char* reply;
  };
  // Kilobits per second become bytes per minute by 1000 / 8 * 60 = 7500, so (8000 + 192) * 7500 =
  // 61440000. Audio counts once even when both sources are on, and not at all when both are off:
  // 8000 * 7500 = 60000000. A variable bitrate spreads the bounds by a quarter, to 46080000 and
  // 76800000. 70000 is over the 16-bit limit of 65535, so decoding refuses it before any
  // arithmetic.
  const Case cases[] = {
      {R"({"videoBitrateKbps":8000,"audioBitrateKbps":192,"captureSystemAudio":true,"captureMicrophone":false,"variableBitrate":false})",
       R"({"bytesPerMinute":61440000,"lowerBytesPerMinute":61440000,"upperBytesPerMinute":61440000})"},
      {R"({"videoBitrateKbps":8000,"audioBitrateKbps":192,"captureSystemAudio":true,"captureMicrophone":true,"variableBitrate":true})",
       R"({"bytesPerMinute":61440000,"lowerBytesPerMinute":46080000,"upperBytesPerMinute":76800000})"},
      {R"({"videoBitrateKbps":8000,"audioBitrateKbps":192,"captureSystemAudio":false,"captureMicrophone":false,"variableBitrate":false})",
       R"({"bytesPerMinute":60000000,"lowerBytesPerMinute":60000000,"upperBytesPerMinute":60000000})"},
      {R"({"videoBitrateKbps":0,"audioBitrateKbps":0,"captureSystemAudio":true,"captureMicrophone":true,"variableBitrate":true})",
       R"({"bytesPerMinute":0,"lowerBytesPerMinute":0,"upperBytesPerMinute":0})"},
      {R"({"videoBitrateKbps":8000,"audioBitrateKbps":70000,"captureSystemAudio":true,"captureMicrophone":false,"variableBitrate":false})",
       "ERR invalid args `audioBitrateKbps` for command `estimate_video_recording_size`: invalid value: integer "
       "`70000`, expected u16"},
  };
  for (const Case& c : cases) EXPECT_EQ(call("estimate_video_recording_size", c.args), c.reply) << c.args;
}

// The overlay's selection record is decoded by the table: a malformed one
// is refused with the argument's text before anything is started.
TEST_F(RecordingCommands, VideoSelectionRecords) {
  const std::string refused = "ERR invalid args `selection` for command `complete_video_selection`: ";
  // The first four fail while decoding, each in its own way: wrong type, missing field, negative
  // number, number given as text. The last one decodes well and gets as far as the display lookup,
  // which shows that the earlier refusals come from the arguments.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"selection":"area"})", refused + R"(invalid type: string "area", expected struct Selection)"},
      {R"({"selection":{"screenNumber":0,"x":0.1,"y":0.1,"width":0.3}})", refused + "missing field `height`"},
      {R"({"selection":{"screenNumber":-1,"x":0.1,"y":0.1,"width":0.3,"height":0.3}})",
       refused + "invalid value: integer `-1`, expected u64"},
      {R"({"selection":{"screenNumber":0,"x":"0.1","y":0.1,"width":0.3,"height":0.3}})",
       refused + R"(invalid type: string "0.1", expected f64)"},
      {R"({"selection":{"screenNumber":0,"x":0.1,"y":0.1,"width":0.3,"height":0.3}})",
       "ERR The selected display is no longer available"},
  };
  for (const auto& [args, reply] : cases) EXPECT_EQ(call("complete_video_selection", args), reply) << args;
  // Checked after all five calls, so the well-formed selection must leave the phase alone as well.
  EXPECT_EQ(state->snapshot().phase, RecordingPhase::Idle);
}

TEST_F(RecordingCommands, WithoutASessionStopPauseAndMuteRefuse) {
  EXPECT_EQ(call("stop_video_recording", "{}"), "ERR video recording is not active");
  // The arguments here are valid, so the refusal comes from the missing session and not from
  // decoding.
  EXPECT_EQ(call("set_video_recording_paused", R"({"paused":true})"), "ERR video recording is not active");
  EXPECT_EQ(call("set_video_microphone_muted", R"({"muted":false})"), "ERR video recording is not active");
  EXPECT_TRUE(host.emitted.empty());
}

TEST_F(RecordingCommands, AStopIsAnnouncedToThePages) {
  // Default handles and a phase are enough for the stop command to accept; no capture worker runs
  // behind them.
  state->active_session = recording::RecordingHandles{};
  state->runtime.phase = RecordingPhase::Recording;
  // A command that succeeds with nothing to return replies with JSON null.
  EXPECT_EQ(call("stop_video_recording", "{}"), "null");
  EXPECT_EQ(host.emitted, std::vector<std::string>{kVideoRuntimeChanged});
}

// Returns the available bytes as bare digits: -B1 makes the unit one byte and tail drops the
// header line. The loop strips the newline first and then the padding, so "  4096\n" becomes
// "4096".
std::string df_avail(const std::filesystem::path& dir) {
  std::string cmd = "df -B1 --output=avail '" + dir.string() + "' | tail -n 1";
  FILE* p = popen(cmd.c_str(), "r");
  char buf[64] = {};
  // When df prints nothing the result is an empty string, which the comparison below reports as a
  // failure.
  std::string out = fgets(buf, sizeof buf, p) ? buf : "";
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.front() == ' ')) out.back() == '\n' ? out.pop_back() : (void)out.erase(0, 1);
  return out;
}

// Within 64 MiB: other tests write to the same memory file system between
// the two questions. Another volume's figure differs by far more.
void expect_same_volume_figure(const std::string& ours, const std::string& df, const char* what) {
  // Stops this helper before std::stod, which throws on an empty string.
  ASSERT_FALSE(ours.empty() || df.empty()) << what;
  const double gap = std::fabs(std::stod(ours) - std::stod(df));
  EXPECT_LT(gap, 64.0 * 1024 * 1024) << what << ": " << ours << " vs df " << df;
}

TEST_F(RecordingCommands, FreeSpaceIsTheVideoFolderVolumesAvailableBytes) {
  // The default video folder lies under HOME; a HOME on a memory file
  // system keeps it off the build disk, which shrinks while other work runs.
  char home[] = "/dev/shm/vexlo-free-space-XXXXXX";
  // mkdtemp writes the final name over the X characters, so home has to be a writable array and
  // holds the real path from here on.
  ASSERT_NE(mkdtemp(home), nullptr);
  // Must come before the folder is resolved, because the default location is taken from HOME.
  ASSERT_EQ(setenv("HOME", home, 1), 0);
  auto dir = settings::resolve_video_directory(settings::default_video_settings());
  ASSERT_TRUE(dir.ok());
  // Creates the parent alone, so the first question is asked while the video folder itself is
  // still missing.
  std::filesystem::create_directories(dir->parent_path());
  expect_same_volume_figure(call("get_video_free_space", "{}"), df_avail(dir->parent_path()),
                            "a folder not made yet is measured on its parent");
  std::filesystem::create_directories(*dir);
  expect_same_volume_figure(call("get_video_free_space", "{}"), df_avail(*dir), "the folder itself");
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace vexlo::recording_session
