// Recognition sessions on the real CPU runtime, and beside it a stand-in
// "vulkan" runtime whose worker fails in the ways the session must handle.
#include <gtest/gtest.h>

#include "speech_fixture.h"
#include "vexlo/core/error_text.h"
#include "vexlo/core/digest.h"
#include "vexlo/nle/speech/session.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace speech_fixture;
using namespace vexlo::nle::speech;

// Diagnostics are opened before the suite's first test because the tests count session events by
// reading the records back. Each test uses its own job id, which keeps its counts apart from those
// of the others.
class SpeechSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { open_diagnostics(); }
  std::shared_ptr<vexlo::jobs::BackgroundJob> job(const std::string& id) {
    vexlo::jobs::JobProgress p;
    p.job_id = id;
    p.kind = "captions";
    return std::make_shared<vexlo::jobs::BackgroundJob>(p, 0);
  }
};

// Roots whose "cpu" folder is the program's runtime and, when `vulkan_mode`
// is given, whose "vulkan" folder holds a stand-in worker answering
// initialize as a GPU and recognize as the mode says.
SpeechRuntimeRoots roots_with(const std::string& name, const std::string& vulkan_mode) {
  // The scratch folder comes back empty, so the symlink below can't collide with one left by an
  // earlier run.
  const fs::path base = scratch(name);
  fs::create_directories(base / "whisper-runtime");
  fs::create_directory_symlink(installed_cpu_runtime(), base / "whisper-runtime" / "cpu");
  // With an empty mode no "vulkan" folder exists at all, which is how tests get a machine without
  // a GPU runtime.
  if (!vulkan_mode.empty()) {
    const fs::path dir = base / "whisper-runtime" / "vulkan";
    fs::create_directories(dir);
    // The worker reads its mode once at start and always initializes successfully, so failures
    // appear only at recognition. For "no-policy" it answers with a result that lacks a timing
    // policy and keeps running. Any other mode is sent back as the error code, after which the
    // process exits with status 2.
    stand_in(dir / "vexlo-whisper-worker", R"(
mode = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'mode.txt')).read().strip()
while True:
    r = request()
    if r is None:
        break
    if r['command'] == 'initialize':
        send({'id': r['id'], 'type': 'result', 'result': {'backend': 'vulkan', 'protocolVersion': 1,
              'runtimeVersion': 'whisper.cpp-v1.9.2', 'gpuOffload': True, 'device': 'Stand-in GPU'}})
    elif mode == 'no-policy':
        send({'id': r['id'], 'type': 'result', 'result': {'result': {'language': 'en'}, 'transcription': []}})
    else:
        send({'id': r['id'], 'type': 'error', 'code': mode, 'message': 'Stand-in ' + mode, 'retryable': True})
        sys.exit(2)
)");
    write_file(dir / "mode.txt", vulkan_mode);
    write_file(dir / "ggml-silero-v6.2.0.bin", "model");
    // Lengths and digests are taken from the files on disk, so this must run after both are
    // written. Changing the worker script needs no change here.
    json files = json::array();
    for (const char* f : {"vexlo-whisper-worker", "ggml-silero-v6.2.0.bin"}) {
      const std::string bytes = read_file(dir / f);
      files.push_back({{"path", f}, {"byteLength", bytes.size()}, {"sha256", vexlo::sha256_hex(bytes)}});
    }
    // The manifest promises "vad-source-v1" even in "no-policy" mode, so the missing policy comes
    // to light only in the worker's answer.
    write_file(dir / "manifest.json", json{{"backend", "vulkan"}, {"protocolVersion", 1},
                                           {"runtimeVersion", "whisper.cpp-v1.9.2"}, {"runtimeBuild", "stand-in"},
                                           {"timingPolicy", "vad-source-v1"}, {"files", files}}.dump());
  }
  return speech_runtime_roots(base, std::nullopt);
}

// Records of other jobs share the same event log, so they are filtered by job id. The comparison
// adds 1 for a match and 0 otherwise.
std::size_t count_for(const std::string& event, const std::string& job_id) {
  std::size_t n = 0;
  for (const auto& r : speech_records(event)) n += r.value("jobId", "") == job_id;
  return n;
}

TEST_F(SpeechSessionTest, RefusesRequestsOutsideItsBounds) {
  auto session = create_speech_session(roots_with("bounds", ""), job("bounds"), test_model(), true);
  ASSERT_TRUE(session) << text_of_error(session.error());
  const fs::path dir = scratch("bounds-wav");
  const fs::path wav = speech_wav(dir, 2);
  struct Case {
    std::string language, prompt;
    std::uint64_t duration;
  };
  std::string wide;
  for (int i = 0; i < 1000; ++i) wide += "\xD0\x96";  // 1000 characters in 2000 bytes
  // The language is case-sensitive. The prompt with "x" has 1001 characters, one too many, while
  // the 2000-byte `wide` alone is accepted below, so the limit counts characters and not bytes.
  // The string with a NUL needs its explicit length of 3, or it would end after "a". A duration of
  // 600000001 is one microsecond over the limit.
  const Case refused[] = {{"AUTO", "", 1000000}, {"de", "", 1000000}, {"auto", wide + "x", 1000000},
                          {"auto", std::string("a\0b", 3), 1000000}, {"auto", "", 0}, {"auto", "", 600000001}};
  for (const auto& c : refused) {
    auto r = run_speech_recognition_session(**session, wav, c.language, c.prompt, c.duration, {1, 1, 0}, nullptr);
    ASSERT_FALSE(r) << c.language;
    EXPECT_EQ(r.error().code, "SPEECH_REQUEST_INVALID") << c.language << " " << c.duration;
    EXPECT_EQ(text_of_error(r.error()), "Invalid bounded speech request") << c.language << " " << c.duration;
  }
  // A refused request starts no worker and is not stored as the session's failure, so the same
  // session can go on to the requests below.
  EXPECT_FALSE((*session)->worker);
  EXPECT_FALSE((*session)->failure);

  const fs::path big = dir / "big.wav";
  // One byte over 20 MiB (20 * 1024 * 1024 = 20971520). The other arguments sit at their allowed
  // limits, so only the size can cause the refusal.
  write_file(big, std::string(20971521, '\0'));
  auto too_big = run_speech_recognition_session(**session, big, "auto", wide, 600000000, {1, 1, 0}, nullptr);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().code, "SPEECH_AUDIO_TOO_LARGE");
  EXPECT_EQ(text_of_error(too_big.error()), "Prepared speech audio exceeds bounded size");
  EXPECT_EQ(count_for("session_recognition_started", "bounds"), 0u);
  // Cutting off one byte brings the file exactly to the limit.
  fs::resize_file(big, 20971520);
  // Accepted by the session; the worker itself then judges the file.
  auto at_limit = run_speech_recognition_session(**session, big, "auto", wide, 600000000, {1, 1, 0}, nullptr);
  ASSERT_FALSE(at_limit);
  EXPECT_EQ(at_limit.error().code, "SPEECH_RECOGNITION_FAILED");
  // `rfind` from position 0 is a prefix test; the rest of the message comes from the real worker
  // and is not pinned.
  EXPECT_EQ(text_of_error(at_limit.error()).rfind("invalid-audio: ", 0), 0u) << text_of_error(at_limit.error());
}

TEST_F(SpeechSessionTest, TwoWindowsShareOneWorker) {
  auto session = create_speech_session(roots_with("reuse", ""), job("reuse"), test_model(), false);
  ASSERT_TRUE(session) << text_of_error(session.error());
  // The reason is set when the session is created, before any window runs, because a GPU was
  // allowed but its runtime was not found.
  EXPECT_EQ((*session)->fallback_reason, "gpu-runtime-unavailable");
  const fs::path wav = speech_wav(scratch("reuse-wav"), 3);
  std::vector<std::string> stages;
  for (std::uint64_t window = 1; window <= 2; ++window) {
    auto r = run_speech_recognition_session(**session, wav, "en", "", 3000000, {window, 2, 0},
                                            [&](const SpeechProgressDetail& d, double) { stages.push_back(d.stage); });
    ASSERT_TRUE(r) << text_of_error(r.error());
    EXPECT_EQ((*r)["result"]["timingPolicy"], "vad-source-v1");
  }
  // One link and one ready record against two finished recognitions show that the second window
  // reused the loaded model.
  EXPECT_EQ(count_for("session_worker_linked", "reuse"), 1u);
  EXPECT_EQ(count_for("session_ready", "reuse"), 1u);
  EXPECT_EQ(count_for("session_recognition_finished", "reuse"), 2u);
  EXPECT_EQ(stages.front(), "loading-model");
  EXPECT_NE(std::find(stages.begin(), stages.end(), "transcribing"), stages.end());
  const json summary = speech_execution_summary(**session);
  EXPECT_EQ(summary["backend"], "cpu");
  EXPECT_EQ(summary["device"], "CPU");
  // This stays what was asked for, even though "backend" shows that the CPU did the work.
  EXPECT_EQ(summary["computePreference"], "auto");
  EXPECT_EQ(summary["fallbackReason"], "gpu-runtime-unavailable");
  EXPECT_EQ(summary["runtimeFingerprint"].get<std::string>().size(), 64u);
}

TEST_F(SpeechSessionTest, GpuOutOfMemoryFallsBackToCpuForTheSameWindow) {
  auto session = create_speech_session(roots_with("oom", "gpu-out-of-memory"), job("oom"), test_model(), false);
  ASSERT_TRUE(session) << text_of_error(session.error());
  EXPECT_EQ((*session)->backend, Backend::Vulkan);
  const fs::path wav = speech_wav(scratch("oom-wav"), 2);
  auto r = run_speech_recognition_session(**session, wav, "en", "", 2000000, {1, 1, 0}, nullptr);
  ASSERT_TRUE(r) << text_of_error(r.error());
  const auto fallbacks = speech_records("session_fallback");
  ASSERT_FALSE(fallbacks.empty());
  EXPECT_EQ(fallbacks.back()["reason"], "gpu-out-of-memory");
  EXPECT_EQ(fallbacks.back()["jobId"], "oom");
  // The GPU attempt is still recorded as failed, although the call as a whole succeeds.
  EXPECT_EQ(count_for("session_recognition_failed", "oom"), 1u);
  const json summary = speech_execution_summary(**session);
  EXPECT_EQ(summary["backend"], "cpu");
  EXPECT_EQ(summary["fallbackReason"], "gpu-out-of-memory");
  EXPECT_EQ(summary["device"], "CPU");
}

TEST_F(SpeechSessionTest, FailuresNoFallbackGetsPastAreRepeated) {
  struct Case {
    const char* mode;
    const char* text;
  };
  const Case cases[] = {
      {"invalid-audio", "invalid-audio: Stand-in invalid-audio"},
      {"no-policy", "runtime-invalid: Speech runtime requires an updated package with source-aligned word timing"},
  };
  const fs::path wav = speech_wav(scratch("repeat-wav"), 1);
  for (const auto& c : cases) {
    const std::string id = std::string("repeat-") + c.mode;
    auto session = create_speech_session(roots_with(id, c.mode), job(id), test_model(), false);
    ASSERT_TRUE(session) << text_of_error(session.error());
    // The second window must fail with the same text without a new worker. In "invalid-audio" mode
    // the first worker has already exited, so the link count of 1 below shows that the session
    // repeats its stored failure.
    for (std::uint64_t window = 1; window <= 2; ++window) {
      auto r = run_speech_recognition_session(**session, wav, "en", "", 1000000, {window, 2, 0}, nullptr);
      ASSERT_FALSE(r) << c.mode;
      EXPECT_EQ(r.error().code, "SPEECH_RECOGNITION_FAILED") << c.mode;
      EXPECT_EQ(text_of_error(r.error()), c.text);
    }
    EXPECT_EQ(count_for("session_fallback", id), 0u) << c.mode;
    EXPECT_EQ(count_for("session_worker_linked", id), 1u) << c.mode;
  }
}

// A usable "vulkan" folder is present on purpose. With the CPU asked for, the session doesn't pick
// it up, and it reports no fallback reason because nothing was fallen back from.
TEST_F(SpeechSessionTest, CpuPreferenceNeverTouchesVulkan) {
  auto session = create_speech_session(roots_with("cpu-only", "gpu-out-of-memory"), job("cpu-only"), test_model(), true);
  ASSERT_TRUE(session) << text_of_error(session.error());
  EXPECT_EQ((*session)->backend, Backend::Cpu);
  EXPECT_FALSE((*session)->fallback_reason);
  EXPECT_FALSE((*session)->vulkan_runtime);
}

TEST_F(SpeechSessionTest, MissingCpuRuntime) {
  const fs::path base = scratch("no-cpu");
  auto missing = create_speech_session(speech_runtime_roots(base, std::nullopt), job("no-cpu"), test_model(), true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "SPEECH_RUNTIME_MISSING");
  EXPECT_EQ(text_of_error(missing.error()), "runtime-missing: Installed CPU speech runtime is unavailable");
  // An old-style "whisper/whisper-cli" beside the missing runtime changes the answer from missing
  // to invalid, so the user is told to update the package.
  fs::create_directories(base / "whisper");
  write_file(base / "whisper" / "whisper-cli", "legacy");
  auto legacy = create_speech_session(speech_runtime_roots(base, std::nullopt), job("no-cpu"), test_model(), true);
  ASSERT_FALSE(legacy);
  EXPECT_EQ(legacy.error().code, "SPEECH_RUNTIME_INVALID");
  EXPECT_EQ(text_of_error(legacy.error()),
            "runtime-invalid: Speech runtime requires an updated CPU package with source-aligned word timing");
}

}  // namespace
