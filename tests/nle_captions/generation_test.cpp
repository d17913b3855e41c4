// nle_generate_captions through the dispatcher: the refusals in the order
// the command checks them, the accepted request's job, and a job that waits
// for the captions slot and is cancelled there (its source and model are
// given back).
#include "generation_fixture.h"

namespace vexlo::nle {

using vexlo::jobs::JobProgress;
using vexlo::nle::captions::caption_model_reserved;

namespace {

TEST_F(CaptionGeneration, RefusalsInTheCommandsOrder) {
  const std::uint64_t top = (std::uint64_t{1} << 53) - 1;
  const std::pair<json::Value, std::string> cases[] = {
      {{{"language", "de"}}, "Caption language must be auto, ru, uk, en or mixed"},
      {{{"sourceStartUs", 5'000'000}, {"language", "de"}}, "A selected source start requires a source duration"},
      {{{"sourceDurationUs", 0}, {"language", "de"}}, "Invalid transcription source range"},
      {{{"sourceStartUs", top}, {"sourceDurationUs", 1}}, "Invalid transcription source range"},
      {{{"prompt", std::string(1001, 'a')}, {"recheck", true}},
       "Recognition glossary must contain at most 1000 characters and no NUL"},
      {{{"prompt", std::string("a\0b", 3)}}, "Recognition glossary must contain at most 1000 characters and no NUL"},
      {{{"recheck", true}, {"modelId", "huge"}}, "Manual mixed review requires mixed language mode"},
      {{{"language", "mixed"}, {"sourceStartUs", 0}, {"sourceDurationUs", 600'000'001}, {"modelId", "huge"}},
       "Mixed transcription requires a bounded range of at most ten minutes"},
      {{{"language", "mixed"}, {"durationUs", 600'000'001}}, "Mixed transcription requires a bounded range of at most ten minutes"},
      {{{"modelId", "Tiny"}}, "Unknown caption model"},
      {{{"sourceStartUs", 0}, {"sourceDurationUs", 2'001'001}}, "Transcription range exceeds the source audio"},
      {{{"computePreference", "gpu"}},
       "invalid args `computePreference` for command `nle_generate_captions`: unknown variant `gpu`, expected "
       "`auto` or `cpu`"},
  };
  for (const auto& [args, error] : cases) {
    SCOPED_TRACE(json::to_compact(args));
    EXPECT_EQ(generate(args), "ERR " + error);
  }
  // Characters, not bytes: 1000 Cyrillic letters pass the glossary check.
  std::string cyrillic;
  for (int i = 0; i < 1000; ++i) cyrillic += "я";
  EXPECT_EQ(generate({{"prompt", cyrillic}, {"modelId", "Tiny"}}), "ERR Unknown caption model");

  const stdfs::path model = stdfs::canonical(models()) / "ggml-tiny.bin";
  const std::string good = read_bytes(model);
  write_bytes(model, good.substr(0, good.size() - 1));
  EXPECT_EQ(generate({}), "ERR Download and verify the selected caption model first");
  EXPECT_FALSE(caption_model_reserved(model));
  write_bytes(model, good);

  stdfs::rename(package / "project.json", package / "kept.json");
  EXPECT_EQ(generate({}), "ERR Caption generation requires an open Vexlo package project");
  EXPECT_FALSE(caption_model_reserved(model));
  stdfs::rename(package / "kept.json", package / "project.json");
  EXPECT_EQ(safety->counts()->leases, 0u) << "every hold and reservation given back";
}

TEST_F(CaptionGeneration, AJobWaitsForTheSlotAndACancelGivesEverythingBack) {
  // A download of another model holds the one captions slot.
  const std::string download = call("nle_download_caption_model", R"({"modelId":"base"})");
  ASSERT_FALSE(download.starts_with("ERR")) << download;
  const std::string download_id = json::Value::parse(download)["jobId"].get<std::string>();
  wait_for(download_id, {"running"});

  // A range that ends 1 ms after the probed end is accepted; "RU" is "ru".
  const std::string reply = generate({{"language", "RU"}, {"sourceStartUs", 1'000}, {"sourceDurationUs", 2'000'000}});
  ASSERT_FALSE(reply.starts_with("ERR")) << reply;
  const json::Value job = json::Value::parse(reply);
  EXPECT_EQ(job["kind"], "captions");
  EXPECT_EQ(job["backend"], "whisper-local");
  EXPECT_EQ(job["phase"], "queued");
  EXPECT_EQ(job["total"], 2'000'000);
  const std::string job_id = job["jobId"].get<std::string>();
  const stdfs::path model = stdfs::canonical(models()) / "ggml-tiny.bin";
  EXPECT_TRUE(caption_model_reserved(model));
  EXPECT_EQ(call("nle_delete_caption_model", R"({"modelId":"tiny"})"), "ERR Caption model is busy");
  EXPECT_EQ(generate({}), "ERR Caption model is busy");
  EXPECT_EQ(state->get_job(job_id)->phase, "queued");

  ASSERT_TRUE(state->cancel_job(app, job_id).ok());
  EXPECT_EQ(wait_for(job_id, {"completed", "failed", "cancelled"}).phase, "cancelled");
  // The thread has given the model back by the time the job settles.
  while (!state->find(job_id)->settled() || caption_model_reserved(model))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(call("nle_delete_caption_model", R"({"modelId":"tiny"})"), "null");

  ASSERT_TRUE(state->cancel_job(app, download_id).ok());
  EXPECT_EQ(wait_for(download_id, {"completed", "failed", "cancelled"}).phase, "cancelled");
  while (safety->counts()->leases != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_F(CaptionGeneration, AThreadThatCannotStartGivesEverythingBack) {
  state->end_jobs(app);  // no job thread starts from now on
  const std::string reply = generate({});
  EXPECT_TRUE(reply.starts_with("ERR ")) << reply;
  ASSERT_EQ(state->job_count(), 1u);
  // The registered job does not stay queued: it ended failed.
  std::string phase;
  state->walk([&](const update_safety::JobView& view) {
    phase = std::string(view.phase);
    return false;
  });
  EXPECT_EQ(phase, "failed");
  EXPECT_FALSE(caption_model_reserved(stdfs::canonical(models()) / "ggml-tiny.bin"));
  EXPECT_EQ(safety->counts()->leases, 0u);
}

// The whole road: spoken English through FFmpeg and the real worker with a
// generated model whose decoder says "hello" whatever it hears.
TEST_F(CaptionGeneration, SpeechBecomesACaptionDocumentInThePackage) {
  const stdfs::path spoken = package / "media" / "owned" / "spoken.wav";
  const stdfs::path raw = data / "raw.wav";
  ASSERT_EQ(std::system(("espeak-ng -w " + raw.string() + " 'Hello world. This is a test of captions.'").c_str()), 0);
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -i " + raw.string() +
                         " -af apad -t 20 -ar 16000 -ac 1 -c:a pcm_s16le " + spoken.string()).c_str()), 0);

  const std::string reply = generate_spoken(spoken);
  ASSERT_FALSE(reply.starts_with("ERR")) << reply;
  const std::string job_id = json::Value::parse(reply)["jobId"].get<std::string>();
  EXPECT_EQ(json::Value::parse(reply)["total"], 20'000'000) << "the probed length, not the page's";
  const JobProgress done = wait_for_end(job_id);
  ASSERT_EQ(done.phase, "completed") << done.error.value_or("");
  const stdfs::path output = stdfs::canonical(package) / "media" / "owned" / ("captions-" + job_id + ".json");
  EXPECT_EQ(done.output_path, output.string());
  EXPECT_TRUE(done.resource_url.has_value());
  EXPECT_NE(read_bytes(output).find("hello"), std::string::npos) << read_bytes(output);

  const std::vector<std::string> phases = phases_of(job_id);
  const std::vector<std::string> road = {"queued", "preparing-audio", "preparing", "transcribing",
                                         "validating", "publishing", "completed"};
  auto at = phases.begin();
  for (const auto& phase : road) {
    at = std::find(at, phases.end(), phase);
    EXPECT_NE(at, phases.end()) << phase << " missing or out of order";
  }
  EXPECT_FALSE(caption_model_reserved(stdfs::canonical(models()) / "ggml-tiny.bin"));
  while (safety->counts()->leases != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The program's own voice-activity detector on spoken English with three 2 s
// silences: every cue lies on one stretch of speech, none across a silence.
TEST_F(CaptionGeneration, CuesOfSpeechWithPausesStayOffTheSilences) {
  const char* source = std::getenv("VEXLO_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const stdfs::path spoken = package / "media" / "owned" / "paused.wav";
  const stdfs::path spans_file = data / "paused-spans.json";
  ASSERT_EQ(std::system(("python3 " + (stdfs::path(source) / "tools/make-test-models/paused_speech.py").string() +
                         " " + spoken.string() + " " + spans_file.string()).c_str()),
            0);
  const std::string reply = generate_spoken(spoken);
  ASSERT_FALSE(reply.starts_with("ERR")) << reply;
  const std::string job_id = json::Value::parse(reply)["jobId"].get<std::string>();
  const JobProgress done = wait_for_end(job_id);
  ASSERT_EQ(done.phase, "completed") << done.error.value_or("");
  const json::Value doc = json::Value::parse(read_bytes(stdfs::path(done.output_path.value_or(""))));
  const json::Value spans = json::Value::parse(read_bytes(spans_file))["spans"];
  ASSERT_EQ(spans.size(), 4u);
  // A detected edge may lie up to 200 ms off the speech; the silences
  // between are 2 s long, so no cue that keeps to that reaches across one.
  const std::uint64_t slack_us = 200'000;
  std::vector<int> cues_per_span(spans.size(), 0);
  ASSERT_FALSE(doc["cues"].empty());
  for (const auto& cue : doc["cues"]) {
    const std::uint64_t start = cue["startUs"].get<std::uint64_t>();
    const std::uint64_t end = cue["endUs"].get<std::uint64_t>();
    bool inside = false;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      const std::uint64_t from = spans[i]["from"].get<std::uint64_t>() * 1000;
      const std::uint64_t to = spans[i]["to"].get<std::uint64_t>() * 1000;
      if (start + slack_us >= from && end <= to + slack_us) {
        inside = true;
        ++cues_per_span[i];
      }
    }
    EXPECT_TRUE(inside) << json::to_compact(cue);
  }
  for (std::size_t i = 0; i < spans.size(); ++i) EXPECT_GT(cues_per_span[i], 0) << "span " << i;
  while (safety->counts()->leases != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace
}  // namespace vexlo::nle
