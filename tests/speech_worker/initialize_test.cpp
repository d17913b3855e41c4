// "initialize" through the real program: the order of its checks, the model
// file floor and header, loading a generated model, and the handshake record.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "worker_harness.h"

namespace {
using namespace speech_test;
using nlohmann::json;
namespace fs = std::filesystem;

// Fills the file with zeros behind a four-byte magic, so only the size and the magic can look
// right. "lmgg" is the ggml magic number as it lies in a little-endian file.
void write_file(const fs::path& path, std::size_t size, bool ggml_magic) {
  std::ofstream out(path, std::ios::binary);
  std::string bytes(size, '\0');
  if (ggml_magic) bytes.replace(0, 4, "lmgg");
  else bytes.replace(0, 4, "GGUF");
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Adds the CPU backend only when the case names none, so a case can still send a wrong, empty or
// wrongly typed one.
json init(const std::string& id, json params) {
  if (!params.contains("backend")) params["backend"] = "cpu";
  return request(id, "initialize", std::move(params));
}

TEST(InitializeTest, RefusalsLeaveTheWorkerUsableUntilAModelLoads) {
  const fs::path dir = scratch("init-refusals");
  const fs::path worker = make_runtime(dir / "rt", Vad::kNever);
  const fs::path model = test_model();
  const fs::path small = dir / "small.bin";
  const fs::path floor = dir / "floor.bin";
  const fs::path foreign = dir / "foreign.bin";
  // One byte under the 1048576-byte floor, with a good magic, so that size is the only thing the
  // header check could not blame.
  write_file(small, 1048575, true);
  {
    // A real model cut at the floor: the header reads, the tensors run out.
    std::ifstream in(model, std::ios::binary);
    std::string head(1048576, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // worker opens it.
    std::ofstream(floor, std::ios::binary).write(head.data(), static_cast<std::streamsize>(head.size()));
  }
  // Twice the floor, so the size check passes and the wrong magic is what gets refused.
  write_file(foreign, 2 * 1048576, false);

  struct Case {
    json params;
    std::string code;
    std::string message;
  };
  const std::string m = model.string();
  // The cases follow the order of the checks: backend, threads, path, then the file itself. A
  // value of the wrong JSON type, such as 4.0 or true for threads, is answered like a missing one,
  // while an integer outside 1..32 gets the range message.
  const Case cases[] = {
      {{{"backend", "vulkan"}, {"threads", 2}, {"modelPath", m}}, "invalid-request", "Backend does not match runtime"},
      {{{"backend", ""}, {"threads", 2}, {"modelPath", m}}, "invalid-request", "Backend does not match runtime"},
      {{{"modelPath", m}}, "invalid-request", "threads is required"},
      {{{"threads", 4.0}, {"modelPath", m}}, "invalid-request", "threads is required"},
      {{{"threads", true}, {"modelPath", m}}, "invalid-request", "threads is required"},
      {{{"threads", 0}, {"modelPath", m}}, "invalid-request", "threads must be 1..32"},
      {{{"threads", 33}, {"modelPath", m}}, "invalid-request", "threads must be 1..32"},
      {{{"threads", -1}, {"modelPath", m}}, "invalid-request", "threads must be 1..32"},
      // Would wrap to 1 in 32 bits.
      {{{"threads", 4294967297LL}, {"modelPath", m}}, "invalid-request", "threads must be 1..32"},
      {{{"threads", 2}}, "invalid-request", "Missing modelPath"},
      {{{"threads", 2}, {"modelPath", 12}}, "invalid-request", "Missing modelPath"},
      {{{"threads", 2}, {"modelPath", ""}}, "invalid-request", "Invalid path"},
      {{{"threads", 2}, {"modelPath", std::string(16385, 'a')}}, "invalid-request", "Invalid path"},
      {{{"threads", 2}, {"modelPath", "models/ggml-test.bin"}}, "invalid-request", "Paths must be absolute"},
      {{{"threads", 2}, {"modelPath", (dir / "absent.bin").string()}}, "model-invalid", "Model file is missing or invalid"},
      {{{"threads", 2}, {"modelPath", dir.string()}}, "model-invalid", "Model file is missing or invalid"},
      {{{"threads", 2}, {"modelPath", small.string()}}, "model-invalid", "Model file is missing or invalid"},
      {{{"threads", 2}, {"modelPath", foreign.string()}}, "model-invalid", "Model header is invalid"},
      // Exactly the floor with the magic passes both checks; the header then
      // describes more weights than the cut file holds.
      {{{"threads", 2}, {"modelPath", floor.string()}}, "model-invalid", "Model file is missing or invalid"},
  };
  std::string input;
  int n = 0;
  // All the cases go to one process, so each refusal also proves that the one before it left the
  // worker usable. The ids must differ, because a repeated id would end the run.
  for (const Case& c : cases) input += line(init("c" + std::to_string(n++), c.params));
  input += initialize_line("ok", model);
  // Has no modelPath and a thread count out of range, so a reply about either would show that the
  // check for a loaded model came too late.
  input += line(init("again", {{"threads", 99}}));
  const WorkerRun run = run_worker(worker, input);
  EXPECT_EQ(run.exit_code, 0) << run.err;

  // Walks the output lines separately from the case number, since a case may take one line or two.
  std::size_t at = 0;
  n = 0;
  for (const Case& c : cases) {
    // The cut keeps the case with the 16385-character path from flooding the failure message.
    SCOPED_TRACE(c.params.dump().substr(0, 200));
    const std::string id = "c" + std::to_string(n++);
    // A case that got as far as loading reports loading-model 0 first.
    json reply = json::parse(run.lines.at(at++));
    if (reply["type"] == "progress") {
      EXPECT_EQ(reply["stage"], "loading-model");
      EXPECT_EQ(reply["progress"], 0);
      reply = json::parse(run.lines.at(at++));
    }
    EXPECT_EQ(reply["id"], id);
    EXPECT_EQ(reply["type"], "error");
    EXPECT_EQ(reply["code"], c.code);
    EXPECT_EQ(reply["message"], c.message);
    EXPECT_EQ(reply["retryable"], false);
  }
  // Parsing both sides makes the comparison independent of key order and spacing.
  EXPECT_EQ(json::parse(run.lines.at(at++)), json::parse(R"({"id":"ok","progress":0,"stage":"loading-model","type":"progress"})"));
  EXPECT_EQ(json::parse(run.lines.at(at++)), json::parse(R"({"id":"ok","progress":100,"stage":"loading-model","type":"progress"})"));
  const json ready = json::parse(run.lines.at(at++));
  EXPECT_EQ(ready["type"], "result");
  const json& r = ready["result"];
  EXPECT_EQ(r["protocolVersion"], 1);
  // The type needs its own check, because the JSON library treats 1 and 1.0 as equal.
  EXPECT_TRUE(r["protocolVersion"].is_number_integer());
  EXPECT_EQ(r["runtimeVersion"], "whisper.cpp-v1.9.2");
  EXPECT_TRUE(r["runtimeBuild"].is_string());
  EXPECT_NE(r["runtimeBuild"], "vexlo-worker-v2-vad-306c88f");
  EXPECT_EQ(r["backend"], "cpu");
  EXPECT_EQ(r["device"], "CPU");
  EXPECT_EQ(r["deviceId"], "");
  EXPECT_EQ(r["gpuOffload"], false);
  // The parser stores a non-negative integer as unsigned, so a negative or fractional amount fails
  // here.
  EXPECT_TRUE(r["memoryFreeBytes"].is_number_unsigned());
  EXPECT_EQ(r["decoding"], json::parse(R"({"strategy":"beam-search","beamSize":5,"bestOf":5,"noContext":true,"translate":false})"));
  // Fails when the handshake gains a field that the checks above do not cover.
  EXPECT_EQ(r.size(), 9u);
  // A second initialize is refused before anything else is looked at.
  EXPECT_EQ(run.lines.at(at++),
            R"({"code":"invalid-request","id":"again","message":"Model is already initialized","retryable":false,"type":"error"})");
  // Every output line has been consumed, so the worker wrote nothing beyond the expected replies.
  EXPECT_EQ(at, run.lines.size());
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Overwrites four bytes in place, lowest byte first, so 400 becomes 90 01 00 00 in hex. The offset
// must leave room for all four, since indexing does not check bounds.
void put_i32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// Every field whisper.cpp divides, allocates or indexes by, set to 0, to a
// negative and to a huge value, and damage to the sections after the header:
// each gets the invalid-model reply and the worker goes on (exit 0 at the end
// of its input), never a signal.
TEST(InitializeTest, CorruptModelHeadersGetTheInvalidModelReply) {
  const fs::path dir = scratch("init-corrupt");
  const fs::path worker = make_runtime(dir / "rt", Vad::kNever);
  const std::string good = read_all(test_model());
  // The order is the order in the file: entry i lies at byte 4 + 4 * i, after the magic, which
  // puts n_vocab at 4 and ftype at 44. Reordering the names would mislabel the cases.
  const char* const fields[] = {"n_vocab",      "n_audio_ctx", "n_audio_state", "n_audio_head",
                                "n_audio_layer", "n_text_ctx",  "n_text_state",  "n_text_head",
                                "n_text_layer", "n_mels",      "ftype"};
  struct Case {
    std::string what;
    std::string bytes;
  };
  std::vector<Case> cases;
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    // Read as signed 32-bit numbers these are 0, -1 and 2147483647. With eleven fields that makes
    // 33 cases, each differing from the good model in one field.
    for (const std::uint32_t value : {0u, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
      std::string bytes = good;
      put_i32(bytes, 4 + 4 * i, value);
      cases.push_back({std::string(fields[i]) + " = " + std::to_string(static_cast<std::int32_t>(value)), bytes});
    }
  }
  // Values inside the ranges that still break the library: heads that do not
  // divide the state, states that differ, a file type it asserts on.
  const std::pair<std::size_t, std::uint32_t> inconsistent[] = {{16, 3}, {32, 5}, {28, 128}, {44, 5}, {44, 4}, {4, 60000}};
  // The offsets follow the same rule as the field table: 16 is n_audio_head, 32 is n_text_head, 28
  // is n_text_state, 44 is ftype and 4 is n_vocab.
  for (const auto& [offset, value] : inconsistent) {
    std::string bytes = good;
    put_i32(bytes, offset, value);
    cases.push_back({"offset " + std::to_string(offset) + " = " + std::to_string(value), bytes});
  }
  // The mel filter bank's own sizes, and the vocabulary count after it.
  const std::size_t vocab_at = 56 + 80 * 201 * 4;
  // The magic and eleven fields take 48 bytes, so the two filter bank sizes lie at 48 and 52 and
  // its data starts at 56. The 80 * 201 floats take 64320 bytes, which puts the vocabulary count
  // at 64376.
  const std::pair<std::size_t, std::uint32_t> later[] = {{48, 0},  {48, 0x7FFFFFFF}, {52, 400}, {52, 0xFFFFFFFF},
                                                         {vocab_at, 0xFFFFFFFF}, {vocab_at, 0x7FFFFFFF}};
  for (const auto& [offset, value] : later) {
    std::string bytes = good;
    put_i32(bytes, offset, value);
    cases.push_back({"offset " + std::to_string(offset) + " = " + std::to_string(value), bytes});
  }
  // The length has to match exactly: a missing last byte and a surplus one are both refused.
  cases.push_back({"one byte short", good.substr(0, good.size() - 1)});
  cases.push_back({"one byte more", good + "x"});

  // Each case rewrites this one file, and truncating it first keeps bytes of a longer earlier case
  // from staying behind.
  const fs::path model = dir / "model.bin";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(model, std::ios::binary | std::ios::trunc).write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
    // A fresh process for each case keeps a crash or damaged state in one from colouring the next.
    const WorkerRun run = run_worker(worker, initialize_line("m", model));
    // Shows only the last 2000 bytes of the error output, and the size test keeps the subtraction
    // from wrapping when there is less.
    EXPECT_EQ(run.exit_code, 0) << run.err.substr(run.err.size() > 2000 ? run.err.size() - 2000 : 0);
    // A single line also means that no loading-model progress came first, so the damage was found
    // before loading was reported.
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0],
              R"({"code":"model-invalid","id":"m","message":"Model file is missing or invalid","retryable":false,"type":"error"})");
  }
  // The untouched model still loads.
  std::ofstream(model, std::ios::binary | std::ios::trunc).write(good.data(), static_cast<std::streamsize>(good.size()));
  const WorkerRun loaded = run_worker(worker, initialize_line("m", model));
  EXPECT_EQ(loaded.exit_code, 0);
  // Two progress records, 0 and 100, and then the result. This guards against checks so strict
  // that they refuse a good model too.
  ASSERT_EQ(loaded.lines.size(), 3u);
  EXPECT_EQ(json::parse(loaded.lines[2])["type"], "result");
}

TEST(InitializeTest, BackendOfTheWrongJsonTypeEndsWith2) {
  const fs::path worker = make_runtime(scratch("init-type") / "rt", Vad::kNever);
  // A wrong backend string is refused and the worker reads on, but a number there counts as a
  // malformed request and ends it. The shutdown line must therefore get no reply.
  const WorkerRun run = run_worker(worker, line(init("t", {{"backend", 1}, {"threads", 2}})) +
                                         line(request("s", "shutdown")));
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0],
            R"({"code":"protocol-error","id":"t","message":"Invalid JSON request or response","retryable":false,"type":"error"})");
  EXPECT_EQ(run.exit_code, 2);
}

}  // namespace
