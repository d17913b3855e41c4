// "recognize" through the real program on generated models: voice-activity
// segments, merged transcription on the file's clock, progress, and replies
// that are always valid UTF-8 JSON.

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "worker_harness.h"

namespace {
using namespace speech_test;
using nlohmann::json;
namespace fs = std::filesystem;

// Sends all three fields every time, so cases that need one left out build their request directly.
json recognize(const std::string& id, const fs::path& wav, const std::string& language = "auto",
               const std::string& prompt = "") {
  return request(id, "recognize",
                 {{"language", language}, {"prompt", prompt}, {"wavPath", wav.string()}});
}

// Every reply line is valid UTF-8 and parses as one JSON object.
std::vector<json> parse_lines(const WorkerRun& run) {
  // Uses EXPECT checks because the fatal ASSERT forms work only in functions that return void. A
  // line that is not JSON makes the parser throw, which ends the test.
  std::vector<json> replies;
  for (const std::string& l : run.lines) {
    EXPECT_TRUE(is_valid_utf8(l)) << l;
    replies.push_back(json::parse(l));
    EXPECT_TRUE(replies.back().is_object());
  }
  return replies;
}

// Keeps the order of the output, so the last entry for an id is its final reply and the ones
// before it are progress.
std::vector<json> replies_for(const std::vector<json>& all, const std::string& id) {
  std::vector<json> out;
  for (const json& r : all) {
    if (r["id"] == id) out.push_back(r);
  }
  return out;
}

// Checks from <= start <= end <= to in milliseconds, with the limits included, so an entry of zero
// length passes. The ASSERT leaves only this function, and the calling test goes on.
void expect_inside(const json& object, std::int64_t from, std::int64_t to) {
  ASSERT_TRUE(object.contains("offsets")) << object.dump();
  const std::int64_t a = object["offsets"]["from"];
  const std::int64_t b = object["offsets"]["to"];
  EXPECT_LE(from, a) << object.dump();
  EXPECT_LE(a, b) << object.dump();
  EXPECT_LE(b, to) << object.dump();
}

TEST(RecognizeTest, SpeechEverywhereGivesOneSegmentAndTimesInsideIt) {
  const fs::path dir = scratch("rec-always");
  const fs::path worker = make_runtime(dir / "rt", Vad::kAlways);
  const fs::path wav = speech_wav(dir, 5.0);
  const WorkerRun run = run_worker(worker, initialize_line("i", test_model()) + line(recognize("r", wav)));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<json> replies = replies_for(parse_lines(run), "r");
  // The least a successful job sends is progress 0, progress 100 and the result.
  ASSERT_GE(replies.size(), 3u);

  // Starting at -1 lets a first value of 0 pass. Equal values may repeat, but progress must not go
  // backwards.
  int last = -1;
  // Stops before the last reply, which is the result and has no stage or progress.
  for (std::size_t i = 0; i + 1 < replies.size(); ++i) {
    EXPECT_EQ(replies[i]["type"], "progress");
    EXPECT_EQ(replies[i]["stage"], "transcribing");
    const int p = replies[i]["progress"];
    EXPECT_GE(p, last);
    last = p;
  }
  EXPECT_EQ(replies.front()["progress"], 0);
  EXPECT_EQ(replies[replies.size() - 2]["progress"], 100);

  const json& result = replies.back()["result"];
  EXPECT_EQ(result["result"]["speechSegments"], json::parse(R"([{"from":0,"to":5000}])"));
  EXPECT_EQ(result["result"]["timingPolicy"], "vad-source-v1");
  EXPECT_EQ(result["result"]["language"], "en");  // what the model detects
  // The parameters repeat the requested "auto", while the result above carries the detected
  // language.
  EXPECT_EQ(result["params"], json::parse(R"({"language":"auto","translate":false})"));

  const json& items = result["transcription"];
  ASSERT_FALSE(items.empty());
  bool joined_split_character = false;
  for (const json& item : items) {
    expect_inside(item, 0, 5000);
    // Twelve characters is the length of a time written like 00:00:05,000.
    EXPECT_EQ(item["timestamps"]["from"].get<std::string>().size(), 12u);
    for (const json& token : item["tokens"]) {
      // A token may come without times, and then there is nothing to compare.
      if (token.contains("offsets")) {
        expect_inside(token, 0, 5000);
        // At least 10 ms, which is one tick of whisper.cpp's clock, so no timed token has zero
        // length.
        EXPECT_GE(token["offsets"]["to"].get<int>() - token["offsets"]["from"].get<int>(), 10);
      }
      EXPECT_TRUE(token["id"].is_number_integer());
      EXPECT_TRUE(token["p"].is_number());
      EXPECT_TRUE(token["t_dtw"].is_number_integer());
      // The model spells "п" as two byte tokens; they come out as one entry.
      if (token["text"] == "п") joined_split_character = true;
    }
  }
  // Without this flag the loop would also pass if the two halves were never joined.
  EXPECT_TRUE(joined_split_character) << result.dump();
  EXPECT_EQ(items[0]["text"], " helloп");
}

TEST(RecognizeTest, NoSpeechGivesEmptyResultAndOnlyProgress0And100) {
  const fs::path dir = scratch("rec-never");
  const fs::path worker = make_runtime(dir / "rt", Vad::kNever);
  const fs::path wav = speech_wav(dir, 5.0);
  // One job leaves the language open and one names it, to compare what each reports when there is
  // nothing to transcribe.
  const WorkerRun run = run_worker(worker, initialize_line("i", test_model()) + line(recognize("r", wav, "auto")) +
                                         line(recognize("u", wav, "uk")));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<json> all = parse_lines(run);
  const std::vector<json> r = replies_for(all, "r");
  // Exactly three replies, so no progress lies between 0 and 100 when no speech is found.
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0]["progress"], 0);
  EXPECT_EQ(r[1]["progress"], 100);
  // Without speech no language is detected, so the result keeps "auto" as requested, and a named
  // language such as "uk" comes back unchanged.
  EXPECT_EQ(r[2]["result"], json::parse(R"({"params":{"language":"auto","translate":false},
      "result":{"language":"auto","speechSegments":[],"timingPolicy":"vad-source-v1"},"transcription":[]})"));
  EXPECT_EQ(replies_for(all, "u").back()["result"]["result"]["language"], "uk");
}

TEST(RecognizeTest, ATokenCutInsideACharacterIsReplacedInsteadOfLosingTheJob) {
  const fs::path dir = scratch("rec-cut");
  const fs::path worker = make_runtime(dir / "rt", Vad::kAlways);
  const fs::path model = dir / "cut.bin";
  // The segment's last text token is the lead byte of "п" alone.
  make_model({"whisper", model.string(), "--script", "ts:20,text: hello,byte:d0,ts:150,eot"});
  const fs::path wav = speech_wav(dir, 3.0);
  // Runs the cut token once with language detection and once with a fixed language, so both ways
  // have to repair the text.
  const WorkerRun run = run_worker(worker, initialize_line("i", model) + line(recognize("r", wav)) +
                                         line(recognize("r2", wav, "en")));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::vector<json> all = parse_lines(run);
  for (const std::string id : {"r", "r2"}) {
    const json last = replies_for(all, id).back();
    ASSERT_EQ(last["type"], "result") << last.dump();
    // The three bytes are U+FFFD, the replacement character, standing in for the lone lead byte
    // d0. The intact " hello" before it survives.
    EXPECT_EQ(last["result"]["transcription"][0]["text"], " hello\xEF\xBF\xBD");
  }
}

TEST(RecognizeTest, RequestChecksAnswerAndTheWorkerReadsOn) {
  const fs::path dir = scratch("rec-checks");
  const fs::path worker = make_runtime(dir / "rt", Vad::kNever);
  const fs::path wav = speech_wav(dir, 1.0);
  const fs::path wav44 = dir / "44k.wav";
  // Changes the sample rate and keeps mono 16-bit PCM, so the rate is the only thing left to
  // refuse.
  run_tool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", wav.string(), "-ar", "44100",
            "-c:a", "pcm_s16le", wav44.string()});
  std::string cyrillic;
  // Each letter takes two bytes in UTF-8, so this prompt has 1000 characters in 2000 bytes. It
  // must pass, and one more letter must fail, which shows that the limit counts characters.
  for (int i = 0; i < 1000; ++i) cyrillic += "ж";
  struct Case {
    json request;
    std::string code;
    std::string message;
  };
  const std::string w = wav.string();
  // Each request breaks one rule and is otherwise usable. A prompt with a NUL byte is refused with
  // the same message as one that is too long.
  const Case cases[] = {
      {recognize("de", wav, "de"), "invalid-request", "Unsupported language"},
      {request("nolang", "recognize", {{"wavPath", w}}), "invalid-request", "Unsupported language"},
      {recognize("p1001", wav, "ru", cyrillic + "ж"), "invalid-request", "Prompt exceeds 1000 Unicode characters"},
      {recognize("p4001", wav, "ru", std::string(4001, 'a')), "invalid-request", "Prompt exceeds 1000 Unicode characters"},
      {recognize("pnul", wav, "ru", std::string("a\0b", 3)), "invalid-request", "Prompt exceeds 1000 Unicode characters"},
      {request("nowav", "recognize", {{"language", "en"}}), "invalid-request", "Missing wavPath"},
      {recognize("relwav", "speech.wav", "en"), "invalid-request", "Paths must be absolute"},
      {recognize("nofile", dir / "absent.wav", "en"), "invalid-audio", "WAV must contain at most 600 seconds of mono PCM16"},
      {recognize("hz44", wav44, "en"), "invalid-audio", "Expected 16 kHz mono signed PCM16"},
  };
  // One worker takes all the requests, with the longest allowed prompt after the refusals, so its
  // success shows that they left the loaded model usable.
  std::string input = initialize_line("i", test_model());
  for (const Case& c : cases) input += line(c.request);
  input += line(recognize("p1000", wav, "ru", cyrillic));
  input += line(request("s", "shutdown"));
  const WorkerRun run = run_worker(worker, input);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::vector<json> all = parse_lines(run);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump().substr(0, 120));
    const std::vector<json> replies = replies_for(all, c.request["id"]);
    // A single reply means that the refusal came before any progress was reported for the job.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["code"], c.code);
    EXPECT_EQ(replies[0]["message"], c.message);
    EXPECT_EQ(replies[0]["retryable"], false);
  }
  EXPECT_EQ(replies_for(all, "p1000").back()["type"], "result");
  // The answer to the shutdown is the last line, so the worker lived through all the requests
  // before it.
  EXPECT_EQ(all.back()["result"]["stopped"], true);
}

TEST(RecognizeTest, MissingVoiceActivityModelFailsEachRecognizeUntilItIsBack) {
  const fs::path dir = scratch("rec-novad");
  const fs::path worker = make_runtime(dir / "rt", Vad::kMissing);
  const fs::path wav = speech_wav(dir, 1.0);
  // Two jobs in a row show that the first failure does not end the worker.
  const WorkerRun run = run_worker(worker, initialize_line("i", test_model()) + line(recognize("a", wav)) +
                                         line(recognize("b", wav)) + line(request("s", "shutdown")));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::vector<json> all = parse_lines(run);
  for (const std::string id : {"a", "b"}) {
    const std::vector<json> r = replies_for(all, id);
    ASSERT_EQ(r.size(), 1u);
    // The reply is not "Initialize model first", so the speech model did load, and the missing
    // file is noticed only when a job needs it.
    EXPECT_EQ(r[0]["code"], "runtime-invalid");
    EXPECT_EQ(r[0]["message"], "Bundled speech timing model is missing");
  }
  EXPECT_EQ(all.back()["result"]["stopped"], true);
}

}  // namespace
