// Caption generation with the real tools (FFmpeg, the whisper-cli built
// beside the program, a generated model, speech from espeak-ng) and with
// stand-in tools that fail, stay silent or hang, in a private temporary
// folder so that a WAV file left behind would be seen.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <future>

#include "../commands/quiet_host.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/platform/main_loop.h"
#include "vexlo/presentation/caption_generation.h"
#include "vexlo/presentation/export_sessions.h"
#include "vexlo/app/program_states.h"
#include "vexlo/media/local_media_registry.h"

namespace vexlo::presentation {
namespace {

namespace stdfs = std::filesystem;

// The whole file as bytes. A file that cannot be opened gives an empty string, so a comparison
// with expected text fails in the usual way and nothing is thrown.
std::string slurp(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs a shell command and gives its exit code, or -1 when it did not exit by itself, for instance
// when a signal ended it.
int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void write_script(const stdfs::path& path, const std::string& body) {
  // The stream is a temporary and closes at the end of this statement. That matters: Linux refuses
  // to execute a file that is still open for writing. An existing script is overwritten, which
  // lets a test swap a tool's behaviour between two calls.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  stdfs::permissions(path, stdfs::perms::owner_all);
}

// Folds a result into one string, so that a single comparison covers both outcomes: an unexpected
// success shows up as "ok: " and the path, and error() is not asked of a result that has none.
template <class T>
std::string err(const Result<T>& r) {
  return r.ok() ? "ok: " + *r : r.error().message;
}

// Gives each test a folder of its own, with TMPDIR pointing into it, and a set of tool places
// where only the scripts a test writes can be found.
class Captions : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("VEXLO_TEST_TMP");
    // The string behind c_str() belongs to a temporary that lives until the end of this full
    // expression, long enough to be copied into the path. The test's name in the folder keeps
    // tests from sharing files.
    root = stdfs::path(base ? base : stdfs::temp_directory_path().c_str()) /
           ("captions-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an earlier run that never reached TearDown may have left, since stale files
    // would upset the counts and the checks for existence.
    stdfs::remove_all(root);
    for (const char* sub : {"videos", "tmp", "tools", "empty"}) stdfs::create_directories(root / sub);
    videos = root / "videos";
    tmp = root / "tmp";
    // Copied into a string, because setenv may invalidate the pointer getenv gave. No value stands
    // for a variable that was not set, which TearDown has to tell apart from an empty one.
    saved_tmpdir = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
    ::setenv("TMPDIR", tmp.c_str(), 1);
    std::ofstream(videos / "talk.mp4") << "not really a video";
    std::ofstream(videos / "model.bin") << "not really a model";
    fake.program_dir = root / "tools";
    fake.system_ffmpeg_dirs = {};
  }
  void TearDown() override {
    if (saved_tmpdir) ::setenv("TMPDIR", saved_tmpdir->c_str(), 1);
    else ::unsetenv("TMPDIR");
    stdfs::remove_all(root);
  }
  // Counts the entries directly inside the private TMPDIR; 0 after a call means that its WAV file
  // is gone.
  std::size_t temp_files() const {
    return static_cast<std::size_t>(std::distance(stdfs::directory_iterator(tmp), stdfs::directory_iterator()));
  }
  Result<std::string> generate(const CaptionToolPlaces& places, const std::string& language = "en",
                               std::optional<std::string> audio = std::nullopt) {
    return generate_presentation_captions_blocking_step(places, (videos / "talk.mp4").string(), audio,
                                                        (videos / "model.bin").string(), language);
  }
  // A stand-in FFmpeg that notes its arguments and the WAV file's mode as
  // it found it, and writes a few bytes into that file.
  void fake_ffmpeg() {
    // The arguments go into ffmpeg.args one to a line. The empty loop leaves `last` set to the
    // final argument, the WAV path. Its mode is read before anything is written, so wav.mode shows
    // how the file was made before FFmpeg started, and stat would fail if it did not exist yet.
    write_script(fake.program_dir / "ffmpeg",
                 "for a in \"$@\"; do echo \"$a\"; done > \"" + (root / "ffmpeg.args").string() +
                     "\"\n"
                     "for last in \"$@\"; do :; done\n"
                     "stat -c %a \"$last\" > \"" + (root / "wav.mode").string() + "\"\n"
                     "echo RIFF > \"$last\"\n");
  }

  stdfs::path root, videos, tmp;
  std::optional<std::string> saved_tmpdir;
  CaptionToolPlaces fake;
};

TEST_F(Captions, SpokenRecordingGivesSrtBesideTheVideoAndNoTemporaryWav) {
  const char* build = std::getenv("VEXLO_BUILD_DIR");
  if (!build || !stdfs::exists(stdfs::path(build) / "whisper-cli")) GTEST_SKIP() << "whisper-cli is not built";
  const char* source = std::getenv("VEXLO_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const stdfs::path model = videos / "ggml-test.bin";
  ASSERT_EQ(run("python3 '" + (stdfs::path(source) / "tools/make-test-models/make_test_models.py").string() +
                "' whisper '" + model.string() + "' --dims test"),
            0);
  const stdfs::path speech = root / "speech.wav";
  // This replaces the placeholder talk.mp4 from SetUp, hence -y in the next command. There the
  // colour source never ends by itself, and -shortest stops the recording with the speech.
  ASSERT_EQ(run("espeak-ng -w '" + speech.string() + "' 'hello world, this is a test of the captions'"), 0);
  // A real recording: a picture track and the speech as its sound.
  ASSERT_EQ(run("ffmpeg -nostdin -y -v error -f lavfi -i color=c=black:s=64x64:r=10 -i '" + speech.string() +
                "' -shortest -c:v libx264 -pix_fmt yuv420p -c:a aac '" + (videos / "talk.mp4").string() + "'"),
            0);

  CaptionToolPlaces places;
  // Unlike in `fake`, the system folders keep their default here, and the time limit does too.
  places.program_dir = build;
  auto made = generate_presentation_captions_blocking_step(places, (videos / "talk.mp4").string(), std::nullopt,
                                                           model.string(), "en");
  ASSERT_TRUE(made.ok()) << made.error().message;
  EXPECT_EQ(stdfs::path(*made), videos / "talk.captions.srt");
  const std::string srt = slurp(videos / "talk.captions.srt");
  EXPECT_NE(srt.find("-->"), std::string::npos) << srt;
  EXPECT_NE(srt.find("hello"), std::string::npos) << srt;
  EXPECT_EQ(temp_files(), 0u);

}

TEST_F(Captions, InputsAreCheckedBeforeTheLanguageAndNothingIsWritten) {
  fake_ffmpeg();
  // A folder in the model's place exists but is no file, and has to be refused like a missing one.
  stdfs::create_directories(videos / "model-folder");
  struct Case {
    // An empty `audio` means no separate sound file. The row with missing.bin and "RU" is wrong in
    // two ways and fixes the order: the missing input is what gets reported, not the language.
    std::string video, audio, model, language, text;
  } cases[] = {
      {"talk.mp4", "", "model.bin", "RU", kCaptionLanguageUnsupported},
      {"talk.mp4", "", "model.bin", "de", kCaptionLanguageUnsupported},
      {"talk.mp4", "", "model.bin", "", kCaptionLanguageUnsupported},
      {"talk.mp4", "", "missing.bin", "RU", kCaptionInputsMissing},
      {"talk.mp4", "", "model-folder", "en", kCaptionInputsMissing},
      {"gone.mp4", "", "model.bin", "en", kCaptionInputsMissing},
      {"talk.mp4", "gone.wav", "model.bin", "en", kCaptionInputsMissing},
  };
  for (const Case& c : cases) {
    std::optional<std::string> audio;
    if (!c.audio.empty()) audio = (videos / c.audio).string();
    auto r = generate_presentation_captions_blocking_step(fake, (videos / c.video).string(), audio,
                                                          (videos / c.model).string(), c.language);
    EXPECT_EQ(err(r), c.text) << c.video << " " << c.model << " " << c.language;
  }
  EXPECT_FALSE(stdfs::exists(root / "ffmpeg.args"));
  EXPECT_EQ(temp_files(), 0u);
}

TEST_F(Captions, ToolsGetTheirArgumentsAndTheWavIsPrivateAndRemoved) {
  fake_ffmpeg();
  // Notes its arguments and then fails, so one call shows both the command line and how the tool's
  // error output ends up in the message.
  write_script(fake.program_dir / "whisper-cli",
               "for a in \"$@\"; do echo \"$a\"; done > \"" + (root / "whisper.args").string() +
                   "\"\n"
                   "echo 'model failed to load' >&2\nexit 2\n");
  auto r = generate(fake, "auto");
  EXPECT_EQ(err(r), "run local Whisper: model failed to load");
  // The WAV holds the recording's speech, so only its owner may read or write it, from before
  // FFmpeg starts.
  EXPECT_EQ(slurp(root / "wav.mode"), "600\n");
  std::istringstream ff(slurp(root / "ffmpeg.args"));
  std::vector<std::string> args;
  for (std::string line; std::getline(ff, line);) args.push_back(line);
  // Twelve fixed arguments and the WAV path. The count is asserted because args[12] and the range
  // up to 12 are used below.
  ASSERT_EQ(args.size(), 13u);
  const std::vector<std::string> head{"-y", "-v", "error", "-i", (videos / "talk.mp4").string(), "-vn", "-ac", "1",
                                      "-ar", "16000", "-c:a", "pcm_s16le"};
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 12), head);
  const stdfs::path wav = args[12];
  EXPECT_EQ(wav.parent_path(), tmp);
  EXPECT_TRUE(wav.filename().string().starts_with("vexlo-captions-" + std::to_string(::getpid()) + "-"));
  EXPECT_EQ(wav.extension(), ".wav");
  // The base after -of has no .srt: the recogniser adds that ending itself, which is how the
  // result comes to be talk.captions.srt.
  EXPECT_EQ(slurp(root / "whisper.args"), "-m\n" + (videos / "model.bin").string() + "\n-f\n" + wav.string() +
                                              "\n-osrt\n-of\n" + (videos / "talk.captions").string() +
                                              "\n-l\nauto\n-np\n");
  EXPECT_EQ(temp_files(), 0u);

  // A separate sound file is what FFmpeg reads; a video named without an
  // extension gets one added.
  std::ofstream(videos / "rec") << "picture only";
  std::ofstream(videos / "voice.m4a") << "sound only";
  auto separate = generate_presentation_captions_blocking_step(fake, (videos / "rec").string(),
                                                               (videos / "voice.m4a").string(),
                                                               (videos / "model.bin").string(), "uk");
  EXPECT_NE(err(separate).find("model failed to load"), std::string::npos);
  // The line breaks on both sides make this match a whole argument and not a part of a longer
  // path.
  EXPECT_NE(slurp(root / "ffmpeg.args").find("-i\n" + (videos / "voice.m4a").string() + "\n"), std::string::npos);
  EXPECT_NE(slurp(root / "whisper.args").find("-of\n" + (videos / "rec.captions").string() + "\n-l\nuk\n"),
            std::string::npos);
  EXPECT_EQ(caption_srt_path(videos / "rec"), videos / "rec.captions.srt");
  // Only the last extension is replaced; dots earlier in the name stay.
  EXPECT_EQ(caption_srt_path(videos / "a.b.mp4"), videos / "a.b.captions.srt");
  EXPECT_EQ(temp_files(), 0u);
}

TEST_F(Captions, FailuresOfEachStepGiveTheirTextsAndLeaveNoWav) {
  // FFmpeg failing: the WAV is removed all the same.
  write_script(fake.program_dir / "ffmpeg", "echo '  Invalid data found  ' >&2\nexit 1\n");
  // The error output had blanks around it, and the message carries it trimmed.
  EXPECT_EQ(err(generate(fake)), "prepare 16 kHz speech audio: Invalid data found");
  EXPECT_EQ(temp_files(), 0u);

  fake_ffmpeg();
  const stdfs::path whisper = fake.program_dir / "whisper-cli";
  write_script(whisper, "exit 3\n");
  // A tool that fails without a word is reported by its path and exit status instead.
  EXPECT_EQ(err(generate(fake)), "run local Whisper: " + whisper.string() + " exited with exit status: 3");
  // Success without an SRT file still counts as a failure. This case has to come before the one
  // that writes the file, which then stays beside the video.
  write_script(whisper, "exit 0\n");
  EXPECT_EQ(err(generate(fake)), kCaptionNoSrt);
  // A recogniser that writes the SRT file at the base it was given.
  write_script(whisper, "while [ \"$1\" != -of ]; do shift; done\nprintf '1\\n' > \"$2.srt\"\n");
  EXPECT_EQ(err(generate(fake)), "ok: " + (videos / "talk.captions.srt").string());
  EXPECT_EQ(temp_files(), 0u);
}

TEST_F(Captions, OnlyTheFixedProgramsRunAndMissingOnesAreListed) {
  fake_ffmpeg();
  // A program of another name in the folder is never run in its place.
  const stdfs::path marker = root / "main.ran";
  write_script(fake.program_dir / "main", "touch '" + marker.string() + "'\n");
  const std::string dir = fake.program_dir.string();
  const std::string missing = ": No such file or directory (os error 2)";
  const std::string not_folder = ": Not a directory (os error 20)";  // "ffmpeg" is the stand-in itself
  // The message names each place tried, in the order of the search, with the reason that start
  // failed. A new search folder or another order changes this text.
  EXPECT_EQ(err(generate(fake)),
            "run local Whisper: local caption runtime was not found (start " + dir + "/whisper-cli" + missing +
                ", start " + dir + "/resources/whisper-cli" + missing + ", start " + dir + "/ffmpeg/whisper-cli" +
                not_folder + ", start " + dir + "/whisper/whisper-cli" + missing + ", start " + dir +
                "/resources/ffmpeg/whisper-cli" + missing + ", start " + dir + "/resources/whisper/whisper-cli" +
                missing + ")");
  EXPECT_FALSE(stdfs::exists(marker));
  EXPECT_EQ(temp_files(), 0u);

  // FFmpeg in a folder of its own beside the program is found there; the
  // system's folder comes last.
  CaptionToolPlaces nested;
  // A fresh program folder. The first call finds only the system's script; once
  // empty/ffmpeg/ffmpeg exists, the second call has to prefer it, and the word each script prints
  // tells which one ran.
  nested.program_dir = root / "empty";
  nested.system_ffmpeg_dirs = {root / "system"};
  stdfs::create_directories(root / "empty/ffmpeg");
  stdfs::create_directories(root / "system");
  write_script(root / "system/ffmpeg", "echo system >&2\nexit 1\n");
  EXPECT_EQ(err(generate(nested)), "prepare 16 kHz speech audio: system");
  write_script(root / "empty/ffmpeg/ffmpeg", "echo beside >&2\nexit 1\n");
  EXPECT_EQ(err(generate(nested)), "prepare 16 kHz speech audio: beside");
  const auto candidates = caption_tool_candidates(nested, "ffmpeg");
  // Six places around the program folder and the one system folder. The recogniser gets the six
  // alone, as the last line of this test checks.
  ASSERT_EQ(candidates.size(), 7u);
  // In this test the first candidate is a folder, which cannot be run. The search has to go on
  // past it to reach ffmpeg/ffmpeg, as the "beside" answer above shows.
  EXPECT_EQ(candidates.front(), root / "empty/ffmpeg");
  EXPECT_EQ(candidates.back(), root / "system/ffmpeg");
  EXPECT_EQ(caption_tool_candidates(nested, "whisper-cli").size(), 6u);
}

// Whether the process still executes. A zombie, killed but not yet collected by its parent, counts
// as ended, and so does an id with no entry in /proc.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The name in brackets may itself hold blanks or brackets, so the state is found from the last
  // ')'. In "42 (sleep) S 1" that is at index 9 and the state at 11.
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST_F(Captions, ToolPastTheTimeLimitIsKilledWithWhatItStarted) {
  fake_ffmpeg();
  const stdfs::path pids = root / "pids";
  const stdfs::path whisper = fake.program_dir / "whisper-cli";
  // The shell starts a child in the background and then becomes a sleep itself through exec, so
  // the tool and its child both outlast the limit. The id is written under another name and moved
  // into place, so `pids` is either absent or complete.
  write_script(whisper, "sleep 600 &\necho $! > '" + pids.string() + ".tmp'\nmv '" + pids.string() + ".tmp' '" +
                            pids.string() + "'\nexec sleep 600\n");
  fake.time_limit = std::chrono::seconds(2);
  EXPECT_EQ(err(generate(fake)), "run local Whisper: " + whisper.string() + " did not finish within 2 seconds");
  EXPECT_EQ(temp_files(), 0u);
  // The shell wrote the id of its own child once it had started it; a
  // machine too slow to get there in time killed the shell first.
  if (stdfs::exists(pids)) {
    const pid_t background = std::stoi(slurp(pids));
    // Killing the tool alone would leave this child asleep for ten minutes.
    EXPECT_FALSE(running(background));
  }
}

using Host = commands::testing::QuietHost;

TEST_F(Captions, CommandTakesItsArgumentsAndAnswersTheStepsText) {
  Host host;
  // Declared before the table and the dispatcher, which work with it, so it is destroyed after
  // them.
  vexlo::app::ProgramStates states;
  commands::App app{host};
  commands::TaskRuntime tasks{1, 1};
  commands::CommandTable table;
  register_presentation_commands(table, states, states, states, states);
  // Shared with `states`, so files admitted through this pointer further down are the ones the
  // command finds when it is called.
  auto registry = std::make_shared<media::LocalMediaRegistry>();
  states.media_registry = registry;
  commands::Dispatcher dispatcher{table, app, tasks};
  // Sends one call as window "main" and blocks until its reply comes, giving the reply's text
  // whether it reports success or an error. There is no time limit on the wait.
  auto call = [&](const json::Value& args) {
    // Shared with the reply callback, because get() may return while set_value is still finishing
    // on the task's thread; the promise has to outlive both.
    auto reply = std::make_shared<std::promise<commands::Reply>>();
    commands::Call c;
    c.name = "generate_presentation_captions";
    c.payload = args;
    c.window = commands::Window{"main"};
    c.reply = commands::ReplyChannel([reply](commands::Reply r) { reply->set_value(std::move(r)); });
    auto answered = reply->get_future();
    EXPECT_TRUE(dispatcher.handle_command_call(std::move(c)));
    return answered.get().data;
  };
  const std::string video = (videos / "talk.mp4").string(), model = (videos / "model.bin").string();
  // A video and a model the window was not given are refused alike whether
  // or not they exist, before any tool starts.
  std::ofstream(videos / "private.mp4") << "someone's recording";
  for (const std::string& named : {(videos / "private.mp4").string(), (videos / "gone.mp4").string(),
                                   std::string("/etc/shadow")}) {
    EXPECT_EQ(call({{"videoPath", named}, {"modelPath", model}, {"language", "en"}}), "MEDIA_SOURCE_UNADMITTED") << named;
  }
  // The video given to the window; the model is one of the program's own.
  auto owner = registry->begin_media_owner_epoch("main", "presentation");
  ASSERT_TRUE(owner.ok());
  // Admission goes to an owner that belongs to "main", the same window label that `call` puts on
  // its calls.
  ASSERT_TRUE(registry->admit_media_file(*owner, video, media::MediaKind::Video).ok());
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> kept_data_home = data_home ? std::optional<std::string>(data_home) : std::nullopt;
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  stdfs::create_directories(root / "data" / "vexlo" / "models" / "whisper");
  // Models count as the program's own when they lie in this folder under XDG_DATA_HOME, which is
  // why the variable is redirected into the test's folder first.
  const std::string own_model = (root / "data" / "vexlo" / "models" / "whisper" / "ggml-base.bin").string();
  std::ofstream(own_model) << "not really a model";
  // A model file of the page's choosing is not read either.
  EXPECT_EQ(call({{"videoPath", video}, {"modelPath", model}, {"language", "de"}}), "MEDIA_SOURCE_UNADMITTED");
  // From here to restore() the test uses expectations only. An assertion that failed would return
  // early and leave the changed variable to the tests after it.
  const auto restore = [&] {
    if (kept_data_home) ::setenv("XDG_DATA_HOME", kept_data_home->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
  };
  // The language is checked after the files are admitted, so this answer also proves that the
  // video and the model passed. A null audioPath counts as none given.
  EXPECT_EQ(call({{"videoPath", video}, {"audioPath", nullptr}, {"modelPath", own_model}, {"language", "RU"}}),
            kCaptionLanguageUnsupported);
  EXPECT_EQ(call({{"videoPath", video}, {"modelPath", own_model}, {"language", "de"}}), kCaptionLanguageUnsupported);
  // A separate sound file needs admission of its own; that of the video does not cover it.
  EXPECT_EQ(call({{"videoPath", video}, {"audioPath", (videos / "none.wav").string()}, {"modelPath", own_model},
                  {"language", "en"}}),
            "MEDIA_SOURCE_UNADMITTED");
  const std::string no_model = call({{"videoPath", video}, {"language", "en"}});
  // A missing argument is answered with a text that names both the argument and the command.
  EXPECT_NE(no_model.find("modelPath"), std::string::npos) << no_model;
  EXPECT_NE(no_model.find("generate_presentation_captions"), std::string::npos) << no_model;
  restore();
  // The tasks are ended before the folder is counted, so no work is still under way when the check
  // is made.
  tasks.shutdown();
  EXPECT_EQ(temp_files(), 0u);
}

}  // namespace
}  // namespace vexlo::presentation
