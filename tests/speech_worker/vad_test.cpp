// The shipped voice-activity detector (the converted Silero weights) on
// spoken English with three 2 s silences: the worker's speech segments lie
// on the speech, and the detector's per-window speech probability is the one
// ONNX Runtime computes from the ONNX export it was converted from.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <whisper.h>

#include "vexlo/speech_worker/wav_reader.h"
#include "worker_harness.h"

namespace {
using namespace speech_test;
using nlohmann::json;
namespace fs = std::filesystem;

// How far a detected edge may lie from where the speech starts or stops.
constexpr std::int64_t kEdgeToleranceMs = 200;

// Lets a unique_ptr release the detector through the library's own function, also when
// detector_probs throws after loading it.
struct VadFree {
  void operator()(whisper_vad_context* c) const { whisper_vad_free(c); }
};

// Calls the whisper library directly, without the worker process, and returns one speech
// probability per detector window. It runs on the CPU with two threads and throws if the model
// does not load or detection fails.
std::vector<float> detector_probs(const std::vector<float>& samples) {
  whisper_vad_context_params params = whisper_vad_default_context_params();
  params.n_threads = 2;
  params.use_gpu = false;
  const std::unique_ptr<whisper_vad_context, VadFree> vad(
      whisper_vad_init_from_file_with_params(shipped_vad_model().c_str(), params));
  if (!vad) throw std::runtime_error("the shipped detector does not load");
  if (!whisper_vad_detect_speech(vad.get(), samples.data(), static_cast<int>(samples.size()))) {
    throw std::runtime_error("detection failed");
  }
  const float* p = whisper_vad_probs(vad.get());
  // The pointer refers to memory owned by the context. The values are copied into the returned
  // vector before the context is freed at the end of the function.
  return {p, p + whisper_vad_n_probs(vad.get())};
}

// The reference side: a Node script runs the ONNX model on the same WAV and leaves its
// probabilities in a JSON file. run_tool throws when the script fails, so the file is read only
// after a successful run; a missing "probs" key throws as well.
std::vector<float> onnx_runtime_probs(const fs::path& wav, const fs::path& out) {
  const fs::path src = source_dir();
  run_tool({"node", (src / "tests/speech_worker/silero_onnx_probs.js").string(),
            (src / "deps/ocr/node_modules/onnxruntime-node").string(),
            (src / "deps/speech/unpacked/vad/silero_vad_16k_op15.onnx").string(), wav.string(), out.string()});
  std::ifstream in(out);
  return json::parse(in).at("probs").get<std::vector<float>>();
}

TEST(ShippedVadTest, SpeechSegmentsLieOnTheSpeechAndNotOnTheSilences) {
  const fs::path dir = scratch("vad-segments");
  const fs::path worker = make_runtime(dir / "rt", Vad::kShipped);
  const PausedSpeech speech = paused_speech(dir);
  // The input holds two lines, initialize before recognize. The worker runs from its own folder
  // with the shipped detector beside it, while the speech model is the generated test model,
  // because only the detected segments are compared.
  const WorkerRun run = run_worker(
      worker, initialize_line("i", test_model()) +
                  line(request("r", "recognize", {{"language", "en"}, {"wavPath", speech.wav.string()}})));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Only the last line is looked at; it has to be the result of the recognize request.
  const json last = json::parse(run.lines.back());
  ASSERT_EQ(last["type"], "result") << last.dump();
  const json& segments = last["result"]["result"]["speechSegments"];
  // The counts must match before the loop pairs segments with spans by index. A silence that was
  // bridged or a span that was split shows up here.
  ASSERT_EQ(segments.size(), speech.spans.size()) << segments.dump();
  for (std::size_t i = 0; i < speech.spans.size(); ++i) {
    SCOPED_TRACE("span " + std::to_string(i) + ": " + segments[i].dump());
    // Printed on passing runs too, so that a drift towards the tolerance is visible before the
    // test fails.
    std::fprintf(stderr, "span %zu: edges off by %lld and %lld ms\n", i,
                 static_cast<long long>(segments[i]["from"].get<std::int64_t>() - speech.spans[i].first),
                 static_cast<long long>(segments[i]["to"].get<std::int64_t>() - speech.spans[i].second));
    // Both sides are in milliseconds. A span starting at 3000 accepts a detected start from 2800
    // to 3200.
    EXPECT_NEAR(segments[i]["from"].get<std::int64_t>(), speech.spans[i].first, kEdgeToleranceMs);
    EXPECT_NEAR(segments[i]["to"].get<std::int64_t>(), speech.spans[i].second, kEdgeToleranceMs);
  }
}

TEST(ShippedVadTest, ProbabilitiesAgreeWithOnnxRuntimeOnTheSameModel) {
  const fs::path dir = scratch("vad-probs");
  const PausedSpeech speech = paused_speech(dir);
  // The samples come through the worker's own WAV reader; the reference script is given the path
  // of the same file.
  const std::vector<float> ours = detector_probs(vexlo::speech_worker::read_wav_pcm16(speech.wav));
  const std::vector<float> reference = onnx_runtime_probs(speech.wav, dir / "onnx-probs.json");
  // Values are compared window by window, which makes sense only when both sides cut the audio
  // into the same number of windows.
  ASSERT_EQ(ours.size(), reference.size());
  double total = 0;
  int speech_windows = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    total += std::fabs(ours[i] - reference[i]);
    // The comparison adds 1 for each window the reference takes for speech.
    speech_windows += reference[i] > 0.5f;
  }
  const double mean = total / static_cast<double>(ours.size());
  RecordProperty("meanAbsoluteDifference", std::to_string(mean));
  std::fprintf(stderr, "mean absolute difference from onnxruntime %.4f over %zu windows\n", mean, ours.size());
  // The bound is on the mean, so a single window may differ by more than 0.02.
  EXPECT_LE(mean, 0.02);
  // Both the speech and the silences are there to agree on.
  EXPECT_GT(speech_windows, static_cast<int>(ours.size() / 4));
  // With 400 windows, the two checks accept 101 to 299 speech windows. A reference that is nearly
  // all speech or nearly all silence would make the small mean above say little.
  EXPECT_LT(speech_windows, static_cast<int>(ours.size() * 3 / 4));
}

}  // namespace
