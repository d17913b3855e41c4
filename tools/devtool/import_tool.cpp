/*
 * Turns the command-line options into a recording import source and runs the import in one pass.
 * Parsing fills the source and notes which required numbers came; then the video is probed,
 * telemetry is loaded or made up, and the media files are held. Publishing takes the source
 * together with the held files and gives a receipt, the receipt is verified into a record, and the
 * record is what the grant store accepts. Each step needs the result of the one before, so the
 * first failure ends the run with its text.
 */
#include "import_tool.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/json.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/recording_package.h"
#include "vexlo/media_probe/asset_probe.h"
#include "vexlo/nle/recording_import/package_receipt.h"
#include "vexlo/nle/recording_import/recording_import.h"

namespace vexlo::devtool {
namespace {

// Returns the exit code as well as printing, so a caller can leave with a single return statement.
int import_usage() {
  std::fprintf(stderr,
               "usage: vexlo-devtool import-recording --video <mp4> --width W --height H --fps N --duration-ms D\n"
               "         [--audio <m4a> | --system-audio <m4a> --microphone <m4a>] [--telemetry <json>]\n"
               "         [--auto-zooms] [--window-capture]\n");
  return 2;
}

// Accepts the text only if the number uses all of it: "30" passes, while "30fps" stops at the "f",
// leaves end short of the text's end and is refused. Empty text, a leading space and a leading
// plus sign are refused by from_chars itself.
template <class T>
bool parse_number(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Without a telemetry file: the five keys with nothing recorded.
json::Value empty_telemetry(std::uint32_t width, std::uint32_t height) {
  // The canvas takes the size given for the video, so a 1920 by 1080 recording gets
  // {"height":1080,"width":1920}.
  return json::Value{{"autoZooms", json::Value::array()},
                     {"captureCanvas", json::Value{{"height", height}, {"width", width}}},
                     {"captureSegments", json::Value::array()},
                     {"clicks", json::Value::array()},
                     {"cursorSamples", json::Value::array()}};
}

// Error text goes to standard output, where the package path would otherwise appear, so a caller
// tells the two apart by the exit code. Only the usage text goes to standard error.
int fail(const std::string& text) {
  std::printf("%s\n", text.c_str());
  return 1;
}

// The recorder only ever hands over a video it wrote; a file given here may
// be anything, and a package around what is no video opens to nothing.
bool probes_as_video(const std::string& path) {
  const vexlo::media_probe::NleAssetProbe probe = vexlo::media_probe::probe_media_asset(path);
  const vexlo::media_probe::StreamFacts& s = probe.streams;
  // The duration may be absent, so its presence is tested before it is dereferenced; a length of
  // zero is refused too.
  return !probe.offline && s.kind == "video" && s.width && s.height && s.duration_us && *s.duration_us > 0 && s.codec;
}

}  // namespace

int run_import_tool(int argc, char** argv) {
  vexlo::nle::recording_import::RecordingImportSource source;
  std::optional<std::string> telemetry_path;
  bool have_width = false, have_height = false, have_fps = false, have_duration = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    // Steps i onto the option's value, so it must be called once per option and only after
    // has_value was found true.
    auto value = [&]() -> std::string_view { return argv[++i]; };
    // The two flags take no value and are matched before the has_value test, which lets them stand
    // last on the line. Any other option in last place ends in the usage text.
    if (arg == "--auto-zooms") {
      source.autoApplyZooms = true;
    } else if (arg == "--window-capture") {
      source.windowCapture = true;
    } else if (!has_value) {
      return import_usage();
    } else if (arg == "--video") {
      source.videoPath = value();
    } else if (arg == "--audio") {
      source.audioPath = std::string(value());
    } else if (arg == "--system-audio") {
      source.systemAudioPath = std::string(value());
    } else if (arg == "--microphone") {
      source.microphoneAudioPath = std::string(value());
    } else if (arg == "--telemetry") {
      telemetry_path = std::string(value());
    } else if (arg == "--width") {
      // The assignment inside the condition records that the number came and also rejects a bad
      // one at once.
      if (!(have_width = parse_number(value(), source.width))) return import_usage();
    } else if (arg == "--height") {
      if (!(have_height = parse_number(value(), source.height))) return import_usage();
    } else if (arg == "--fps") {
      if (!(have_fps = parse_number(value(), source.fps))) return import_usage();
    } else if (arg == "--duration-ms") {
      if (!(have_duration = parse_number(value(), source.durationMs))) return import_usage();
    } else {
      return import_usage();
    }
  }
  // Audio and telemetry are optional, but the video path and all four numbers must have been
  // given.
  if (source.videoPath.empty() || !have_width || !have_height || !have_fps || !have_duration) return import_usage();
  // Probing comes before anything is held or published, so a file that is no video leaves no
  // package behind.
  if (!probes_as_video(source.videoPath)) return fail("The video cannot be read as a video: " + source.videoPath);
  source.motionPreset = "focused";  // the recorder's default
  if (telemetry_path) {
    // The read is bounded at 64 MiB, which is 67108864 bytes, so a wrong path cannot fill memory.
    auto text = fs::read_file_bounded(*telemetry_path, 64ull * 1024 * 1024);
    if (!text.ok()) return fail(text.error().message);
    auto parsed = json::parse_value(*text);
    // Valid JSON is not enough: an array or a bare number parses but is refused here.
    if (!parsed.ok() || !parsed->is_object()) return fail("telemetry is not a JSON object");
    source.telemetry = std::move(*parsed);
  } else {
    // Has to follow the option loop, since it reads the parsed width and height.
    source.telemetry = empty_telemetry(source.width, source.height);
  }

  // The recorder holds its finished outputs; hold what exists the same way
  // (a missing file is left to the import to refuse).
  std::vector<vexlo::nle::recording_import::HeldRecordingFile> held;
  // An option that was not given is skipped, and a file that cannot be held is left out without an
  // error, so the list may be shorter than the number of paths in the source.
  auto hold = [&](const std::optional<std::string>& path, vexlo::nle::recording_import::RecordingFileRole role) {
    if (!path) return;
    if (auto file = vexlo::nle::recording_import::hold_recording_file(*path, role); file.ok()) held.push_back(std::move(*file));
  };
  hold(source.videoPath, vexlo::nle::recording_import::RecordingFileRole::Video);
  hold(source.audioPath, vexlo::nle::recording_import::RecordingFileRole::Audio);
  hold(source.systemAudioPath, vexlo::nle::recording_import::RecordingFileRole::Audio);
  hold(source.microphoneAudioPath, vexlo::nle::recording_import::RecordingFileRole::Audio);

  // The held files stay in scope until the function returns, so they outlast both the publishing
  // and the grant.
  auto receipt = vexlo::nle::recording_import::publish_recording_editor_package(source, held);
  if (!receipt.ok()) return fail(receipt.error().message);
  // The package's media become the project's own in the grant store, as
  // the recorder's hand-over makes them, so the editor opens the recording
  // with its files instead of as missing media.
  auto record = vexlo::nle::recording_import::verify_recording_package_record(*receipt);
  if (!record.ok()) return fail(record.error().message);
  auto store = vexlo::media::resolve_local_media_grants_dir();
  if (!store.ok()) return fail(store.error().message);
  if (Status granted = vexlo::media::grant_recording_package(**record, *store); !granted.ok())
    return fail(granted.error().message);
  // Reached only after the grant has succeeded, so a printed path with exit 0 means that the
  // package is published and its media granted.
  std::printf("%s\n", receipt->package_path.c_str());
  return 0;
}

}  // namespace vexlo::devtool
