// The worker's line protocol through the real program: framing, limits,
// request ids and the exit codes the client relies on.

#include <string>

#include <gtest/gtest.h>

#include "worker_harness.h"

namespace {
using namespace speech_test;
using nlohmann::json;

// The tests share one runtime directory, which is built once, but each starts its own worker
// processes, so used ids and exit states do not carry over.
class ProtocolTest : public ::testing::Test {
 protected:
  // Runs before the first test of the suite, which is what makes it valid for worker() to
  // dereference the pointer.
  static void SetUpTestSuite() { worker_ = new std::filesystem::path(make_runtime(scratch("rt-protocol"), Vad::kNever)); }
  static void TearDownTestSuite() { delete worker_; }
  static const std::filesystem::path& worker() { return *worker_; }

 private:
  static std::filesystem::path* worker_;
};
std::filesystem::path* ProtocolTest::worker_ = nullptr;

// Builds the exact bytes of a non-retryable error, keys in sorted order. The id goes through the
// JSON library to be quoted and escaped, but code and message are pasted in as they are, so they
// must not need escaping.
std::string error_line(const std::string& id, const std::string& code, const std::string& message) {
  return R"({"code":")" + code + R"(","id":)" + json(id).dump() + R"(,"message":")" + message +
         R"(","retryable":false,"type":"error"})";
}

TEST_F(ProtocolTest, EmptyOrCarriageReturnLineIsInvalidJsonAndEndsWith2) {
  // A carriage return is plain JSON whitespace, so both inputs hold no value at all and fail to
  // parse. No id could be read, hence the empty one in the reply.
  for (const std::string input : {"\n", "\r\n"}) {
    const WorkerRun run = run_worker(worker(), input);
    EXPECT_EQ(run.out, error_line("", "protocol-error", "Invalid JSON request or response") + "\n");
    EXPECT_EQ(run.exit_code, 2);
  }
}

TEST_F(ProtocolTest, ShutdownAnswersOneLineAndEndsWith0WithoutReadingFurther) {
  // The second request would earn an "Unknown command" line if it were read, so comparing the
  // whole output shows that it was not.
  const WorkerRun run = run_worker(worker(), line(request("s1", "shutdown")) + line(request("s2", "nope")));
  EXPECT_EQ(run.out, "{\"id\":\"s1\",\"result\":{\"stopped\":true},\"type\":\"result\"}\n");
  EXPECT_EQ(run.exit_code, 0);
}

TEST_F(ProtocolTest, EndOfInputAtLineBoundaryEndsWith0AndInsideALineIsTruncated) {
  WorkerRun run = run_worker(worker(), "");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.exit_code, 0);

  run = run_worker(worker(), line(request("a", "nope")));
  ASSERT_EQ(run.lines.size(), 1u);
  // An earlier refusal does not affect the exit code: input that ends after a complete line still
  // gives 0.
  EXPECT_EQ(run.exit_code, 0);

  // The id is already visible in this fragment, yet the reply carries an empty one, because a line
  // without its newline is not taken as a request.
  run = run_worker(worker(), R"({"protocolVersion":1,"id":"x")");
  EXPECT_EQ(run.out, error_line("", "protocol-error", "Truncated request") + "\n");
  EXPECT_EQ(run.exit_code, 2);
}

TEST_F(ProtocolTest, UnknownCommandReplyHasSortedKeysAndTheWorkerReadsOn) {
  const WorkerRun run = run_worker(worker(), line(request("u1", "transcode")) +
                                           R"({"protocolVersion":1,"id":"u2"})" "\n" +
                                           line(request("u2", "nope")));
  ASSERT_EQ(run.lines.size(), 3u);
  EXPECT_EQ(run.lines[0], error_line("u1", "invalid-request", "Unknown command"));
  // A request without a command is unknown too, and uses up its id.
  EXPECT_EQ(run.lines[1], error_line("u2", "invalid-request", "Unknown command"));
  EXPECT_EQ(run.lines[2], error_line("u2", "protocol-error", "Invalid or repeated request id"));
  EXPECT_EQ(run.exit_code, 2);
}

TEST_F(ProtocolTest, LineOf65536BytesIsReadAndOneByteMoreEndsWith2) {
  // Makes a valid request of exactly the given length, not counting the newline. The total must be
  // at least the length of head and tail together, or the unsigned subtraction would wrap.
  const auto padded = [](std::size_t total) {
    const std::string head = R"({"protocolVersion":1,"id":"big","command":"nope","pad":")";
    const std::string tail = R"("})";
    return head + std::string(total - head.size() - tail.size(), 'x') + tail;
  };
  WorkerRun run = run_worker(worker(), padded(65536) + "\n");
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0], error_line("big", "invalid-request", "Unknown command"));
  EXPECT_EQ(run.exit_code, 0);

  // The refusal is about length alone, since the line is valid JSON with a usable id, and that id
  // does not appear in the reply.
  run = run_worker(worker(), padded(65537) + "\n");
  EXPECT_EQ(run.out, error_line("", "protocol-error", "Request exceeds 64 KiB") + "\n");
  EXPECT_EQ(run.exit_code, 2);
}

TEST_F(ProtocolTest, ReusedIdEndsWith2CarryingTheId) {
  const WorkerRun run = run_worker(worker(), line(request("same", "nope")) + line(request("same", "nope")) +
                                           line(request("later", "nope")));
  // The third request has a new id but gets no line, because the repeated one has already ended
  // the worker.
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[1], error_line("same", "protocol-error", "Invalid or repeated request id"));
  EXPECT_EQ(run.exit_code, 2);
}

TEST_F(ProtocolTest, The4097thDistinctIdEndsWith2) {
  std::string input;
  // None of these ids repeats, so the last one fails only because 4096 have been used, though it
  // gets the same message as a repeat.
  for (int i = 1; i <= 4097; ++i) input += line(request("id-" + std::to_string(i), "nope"));
  const WorkerRun run = run_worker(worker(), input);
  ASSERT_EQ(run.lines.size(), 4097u);
  // Lines count from 0 and ids from 1, so index 4095 holds the last accepted id.
  EXPECT_EQ(run.lines[4095], error_line("id-4096", "invalid-request", "Unknown command"));
  EXPECT_EQ(run.lines[4096], error_line("id-4097", "protocol-error", "Invalid or repeated request id"));
  EXPECT_EQ(run.exit_code, 2);
}

TEST_F(ProtocolTest, RequestHeaderFaultsEndWith2) {
  const std::string id129(129, 'i');
  struct Case {
    std::string line;
    std::string id;
    std::string message;
  };
  // The second column shows how far reading got. The id stays empty while the JSON, the version or
  // the presence of an id is in doubt. After that the reply carries the id as sent, even one
  // refused for its length or for a NUL byte. The explicit length 3 is needed because a plain
  // literal would stop at that NUL.
  const Case cases[] = {
      {R"([1,2])", "", "Unsupported protocol or missing id"},
      {R"({"id":"a","command":"nope"})", "", "Unsupported protocol or missing id"},
      {R"({"protocolVersion":2,"id":"a"})", "", "Unsupported protocol or missing id"},
      {R"({"protocolVersion":1,"id":7})", "", "Unsupported protocol or missing id"},
      {R"({"protocolVersion":1})", "", "Unsupported protocol or missing id"},
      // Only the integer 1 is version 1.
      {R"({"protocolVersion":1.9,"id":"a"})", "", "Unsupported protocol or missing id"},
      {R"({"protocolVersion":1.0,"id":"a"})", "", "Unsupported protocol or missing id"},
      {R"({"protocolVersion":true,"id":"a"})", "", "Unsupported protocol or missing id"},
      {R"({"protocolVersion":"1","id":"a"})", "", "Invalid JSON request or response"},
      {R"({"protocolVersion":1,"id":"a","command":5})", "a", "Invalid JSON request or response"},
      {R"({"protocolVersion":1,"id":"a"} x)", "", "Invalid JSON request or response"},
      {R"({"protocolVersion":1,"id":"a",/*c*/"command":"nope"})", "", "Invalid JSON request or response"},
      {"{\"protocolVersion\":1,\"id\":\"\xff\"}", "", "Invalid JSON request or response"},
      {R"({"protocolVersion":1,"id":""})", "", "Invalid or repeated request id"},
      {R"({"protocolVersion":1,"id":"a\u0000b"})", std::string("a\0b", 3), "Invalid or repeated request id"},
      {R"({"protocolVersion":1,"id":")" + id129 + R"("})", id129, "Invalid or repeated request id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Each fault ends its worker, so every case needs a new one. The valid request behind it must
    // stay unanswered, which the single output line confirms.
    const WorkerRun run = run_worker(worker(), c.line + "\n" + line(request("next", "nope")));
    ASSERT_EQ(run.lines.size(), 1u) << run.out;
    const json reply = json::parse(run.lines[0]);
    EXPECT_EQ(reply["code"], "protocol-error");
    EXPECT_EQ(reply["message"], c.message);
    EXPECT_EQ(reply["id"], c.id);
    EXPECT_EQ(reply["retryable"], false);
    EXPECT_EQ(run.exit_code, 2);
  }
  // An id of exactly 128 bytes is fine.
  const WorkerRun ok = run_worker(worker(), line(request(std::string(128, 'k'), "nope")));
  // Getting as far as the command lookup proves that the id was accepted, so the limit lies
  // between 128 and 129 bytes.
  EXPECT_EQ(json::parse(ok.lines.at(0))["message"], "Unknown command");
}

TEST_F(ProtocolTest, RecognizeBeforeInitializeIsRefusedBeforeTheLanguageCheck) {
  // The language and the file are both unusable too, so the reply shows which check comes first.
  const WorkerRun run = run_worker(
      worker(), line(request("r1", "recognize", {{"language", "de"}, {"wavPath", "/nope.wav"}})) +
                    line(request("s", "shutdown")));
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[0], error_line("r1", "invalid-request", "Initialize model first"));
  // Recognizing too early is an ordinary refusal: the worker goes on to answer the shutdown and
  // ends normally.
  EXPECT_EQ(run.exit_code, 0);
}

}  // namespace
