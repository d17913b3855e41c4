// The worker process as the client drives it: the real worker for requests
// at the line limit and cancellation, stand-in scripts for the faults the
// real one cannot show.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "speech_fixture.h"
#include "vexlo/core/json.h"
#include "vexlo/nle/speech/worker.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace speech_fixture;
using vexlo::nle::speech::Backend;
using vexlo::nle::speech::SpeechWorker;

// Googletest builds a new fixture object for each test, so cancel starts false every time. The
// diagnostics session is opened once for the suite and before any worker starts, because several
// tests read back the records that the worker writes.
class SpeechWorkerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { open_diagnostics(); }
  std::atomic<bool> cancel{false};
};

// A failed start is reported without stopping the test, and the result is then null. A caller
// therefore has to check the pointer with ASSERT_TRUE before it uses the worker.
std::unique_ptr<SpeechWorker> spawn(const fs::path& exe) {
  auto worker = SpeechWorker::spawn(exe);
  EXPECT_TRUE(worker) << (worker ? "" : speech_runtime_text(worker.error()));
  return worker ? std::move(*worker) : nullptr;
}

// Flattens either outcome into one string for comparison. An unexpected success comes back as "ok:
// " plus its JSON, so it shows up as a readable mismatch against the expected error text.
std::string ask_error(SpeechWorker& worker, std::atomic<bool>& cancel) {
  auto result = worker.send_request({{"command", "recognize"}}, cancel, 60, nullptr);
  return result ? "ok: " + vexlo::json::to_compact(*result) : speech_runtime_text(result.error());
}

// The worker is never given a model here, so a well-formed recognize request is refused with
// "Initialize model first". That refusal is the sign that the worker received and parsed the line,
// while a client-side refusal has a different text.
TEST_F(SpeechWorkerTest, RequestsUpToTheLineLimitReachTheWorker) {
  auto worker = spawn(installed_cpu_runtime() / "vexlo-whisper-worker");
  ASSERT_TRUE(worker);
  // The request text: the parameters plus id and protocolVersion, keys in order.
  const auto text_size = [&](const std::string& prompt) {
    // The id is part of the measured text, so the probe uses the number the next request will get,
    // sequence() + 1. The measure holds just until another request is made: going from 9 to 10
    // makes the text one byte longer.
    json probe{{"command", "recognize"}, {"language", "en"}, {"prompt", prompt}, {"wavPath", "/nowhere.wav"},
               {"protocolVersion", 1}, {"id", worker->request_id_prefix() + "-" + std::to_string(worker->sequence() + 1)}};
    return vexlo::json::to_compact(probe).size();
  };
  // Each 'p' needs no JSON escape and adds exactly one byte, so the padding fills the text to
  // 65,535 bytes. With the line feed that ends a request this makes 65,536.
  const std::string pad(65535 - text_size(""), 'p');
  ASSERT_EQ(text_size(pad), 65535u);
  auto at_limit = worker->send_request({{"command", "recognize"}, {"language", "en"}, {"prompt", pad},
                                        {"wavPath", "/nowhere.wav"}},
                                       cancel, 60, nullptr);
  ASSERT_FALSE(at_limit);
  // The worker read the whole line and judged its content.
  EXPECT_EQ(speech_runtime_text(at_limit.error()), "invalid-request: Initialize model first");

  const std::uint64_t before = worker->sequence();
  // The empty-prompt size is measured again because the first request has moved the sequence on.
  // The resulting text is one byte longer than the one accepted above.
  const std::string over(65536 - text_size(""), 'p');
  auto too_big = worker->send_request({{"command", "recognize"}, {"language", "en"}, {"prompt", over},
                                       {"wavPath", "/nowhere.wav"}},
                                      cancel, 60, nullptr);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(speech_runtime_text(too_big.error()), "invalid-request: Speech request exceeds limit");
  // The refused request still uses up a sequence number, even though the client turns it down for
  // its size.
  EXPECT_EQ(worker->sequence(), before + 1);
  // Nothing reached the worker: the next request gets its own answer, not a stray one.
  EXPECT_EQ(ask_error(*worker, cancel), "invalid-request: Initialize model first");

  // The flag is raised before the call, so recognize has to stop before it starts a request: the
  // sequence stays put and no failure record is added. Cancelling is thus kept apart from a worker
  // failure.
  cancel = true;
  const std::uint64_t at_cancel = worker->sequence();
  const std::size_t failures = speech_records("worker_failed").size();
  auto cancelled = worker->recognize("/nowhere.wav", "en", "", 1000000, cancel, nullptr);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(speech_runtime_text(cancelled.error()), "cancelled: cancelled");
  EXPECT_EQ(worker->sequence(), at_cancel);
  EXPECT_EQ(speech_records("worker_failed").size(), failures);
  // The same flag is passed to the next request, which has to run normally to show that the
  // cancelled call left the worker usable.
  cancel = false;
  EXPECT_EQ(ask_error(*worker, cancel), "invalid-request: Initialize model first");
}

TEST_F(SpeechWorkerTest, InitializeChecksTheHandshake) {
  const fs::path dir = scratch("handshake");
  // The script answers one request with a progress event and a result that reports the CPU without
  // offload, then blocks on its input. It stays alive that way, so the error below comes from the
  // content of the reply and not from an exit.
  auto worker = spawn(stand_in(dir / "cpu-ready", R"(
r = request()
send({"id": r["id"], "type": "progress", "stage": "loading-model", "progress": 100})
send({"id": r["id"], "type": "result", "result": {"backend": "cpu", "protocolVersion": 1,
      "runtimeVersion": "whisper.cpp-v1.9.2", "gpuOffload": False, "device": "CPU"}})
sys.stdin.read()
)"));
  ASSERT_TRUE(worker);
  std::vector<std::string> stages;
  // Vulkan is requested while the reply says "cpu" and gpuOffload false, so a result that is valid
  // in form still has to fail.
  auto ready = worker->initialize(test_model(), Backend::Vulkan, cancel,
                                  [&](std::string_view stage, double) { stages.emplace_back(stage); });
  ASSERT_FALSE(ready);
  EXPECT_EQ(speech_runtime_text(ready.error()), "gpu-unavailable: Worker did not confirm requested GPU offload");
  // The progress event reached the callback before the handshake was judged, and it did so once.
  EXPECT_EQ(stages, std::vector<std::string>{"loading-model"});
  // Records come back in order and may include failures from earlier tests in this process, so the
  // last one is taken and its pid is compared as well.
  const auto failed = speech_records("worker_failed");
  ASSERT_FALSE(failed.empty());
  EXPECT_EQ(failed.back()["errorCode"], "gpu-unavailable");
  EXPECT_EQ(failed.back()["pid"], worker->pid());
}

TEST_F(SpeechWorkerTest, FramesAtTheSizeLimit) {
  const fs::path dir = scratch("frames");
  // A result line of `size` bytes counting its line feed.
  const auto script = [](std::size_t size) {
    // The script measures its frame with an empty result, then fills that string with 'x'. The "-
    // 1" leaves room for the line feed, so a size of 8,388,608 gives a line of exactly that many
    // bytes including its end.
    return "r = request()\n"
           "head = json.dumps({'id': r['id'], 'result': '', 'type': 'result'}, separators=(',', ':'))\n"
           "pad = " + std::to_string(size) + " - 1 - len(head)\n"
           "sys.stdout.write(head.replace('\"result\":\"\"', '\"result\":\"' + 'x' * pad + '\"') + '\\n'); sys.stdout.flush()\n"
           "sys.stdin.read()\n";
  };
  auto exact = spawn(stand_in(dir / "exact", script(8388608)));
  ASSERT_TRUE(exact);
  auto read = exact->send_request({{"command", "recognize"}}, cancel, 60, nullptr);
  ASSERT_TRUE(read) << speech_runtime_text(read.error());
  // The result is the padding alone, shorter than the frame by the id, the keys and the line feed.
  // The bound leaves about 600 bytes for them.
  EXPECT_GT(read->get<std::string>().size(), 8388000u);
  // One byte more than the accepted frame is refused, which fixes the limit at 8 MiB with the line
  // feed counted.
  auto over = spawn(stand_in(dir / "over", script(8388609)));
  ASSERT_TRUE(over);
  EXPECT_EQ(ask_error(*over, cancel), "protocol-error: Worker frame exceeds size limit");
}

TEST_F(SpeechWorkerTest, RepliesThatDoNotAnswerTheRequest) {
  const fs::path dir = scratch("replies");
  struct Case {
    const char* name;
    const char* body;
    // The acceptable error texts; the outcome has to equal one of them in full.
    std::vector<std::string> expected;
  };
  // The bodies that end in sys.stdin.read() keep the process alive, so the reply alone decides the
  // error. The two that call sys.exit race the end of output against the end of the process, and
  // either may be noticed first, hence their two texts.
  const Case cases[] = {
      {"silent exit", "sys.exit(0)",
       {"worker-crashed: Speech worker closed its output", "worker-crashed: Speech worker exited before replying"}},
      {"old id", "r = request()\nsend({'id': 'old', 'type': 'result', 'result': 1})\nsys.stdin.read()",
       {"protocol-error: Speech response belongs to an obsolete request"}},
      // The worker could not read the request: its own words, not a mismatch.
      {"empty id", "r = request()\nsend({'id': '', 'type': 'error', 'code': 'protocol-error', 'message': 'Request exceeds 64 KiB', 'retryable': False})\nsys.stdin.read()",
       {"protocol-error: Request exceeds 64 KiB"}},
      {"bad progress", "r = request()\nsend({'id': r['id'], 'type': 'progress', 'stage': 'loading', 'progress': 5})\nsys.stdin.read()",
       {"protocol-error: Invalid speech progress"}},
      {"not an event", "r = request()\nsys.stdout.write('[1]\\n'); sys.stdout.flush()\nsys.stdin.read()",
       {"protocol-error: invalid type: a sequence, expected internally tagged enum Event"}},
      {"cut frame", "r = request()\nsys.stdout.write('{\"id\"'); sys.stdout.flush()\nsys.exit(0)",
       {"protocol-error: Truncated worker frame", "worker-crashed: Speech worker exited before replying"}},
  };
  int n = 0;
  // Every case gets its own script file and a new worker, so a failure in one cannot colour the
  // next.
  for (const auto& c : cases) {
    auto worker = spawn(stand_in(dir / ("case" + std::to_string(n++)), c.body));
    ASSERT_TRUE(worker) << c.name;
    const std::string got = ask_error(*worker, cancel);
    EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), got), c.expected.end()) << c.name << ": " << got;
  }
}

TEST_F(SpeechWorkerTest, AFailedWriteStopsTheWriterForGood) {
  const fs::path dir = scratch("writer");
  auto worker = spawn(stand_in(dir / "deaf", "os.close(0)\nos.write(2, b'closed\\n')\ntime.sleep(60)"));
  ASSERT_TRUE(worker);
  // Waits up to 3000 times 10 ms for the script's message that its input is closed. A request
  // written earlier could still fit into the pipe's buffer and succeed, and no broken pipe would
  // be seen.
  for (int i = 0; i < 3000 && worker->stderr_tail().find("closed") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string first = ask_error(*worker, cancel);
  // The check is on the start of the text, as the system's wording may be followed by more detail.
  EXPECT_EQ(first.rfind("worker-crashed: Broken pipe", 0), 0u) << first;
  // The second request is not written again: it is refused as if the first were still under way.
  EXPECT_EQ(ask_error(*worker, cancel), "protocol-error: Concurrent speech request rejected");
}

TEST_F(SpeechWorkerTest, StandardErrorIsLoggedUpToItsLimitAndTailKept) {
  const fs::path dir = scratch("stderr");
  // The script writes 32 blocks of 65,536 bytes, 2 MiB in all, and eight bytes more before it
  // replies. A pipe holds far less, so the reply can arrive only if the client keeps draining
  // standard error during the request.
  auto worker = spawn(stand_in(dir / "noisy", R"(
r = request()
block = b'e' * 65535 + b'\n'
for i in range(32):
    os.write(2, block)
os.write(2, b'the end\n')
send({'id': r['id'], 'type': 'result', 'result': True})
sys.stdin.read()
time.sleep(60)
)"));
  ASSERT_TRUE(worker);
  // Kept because the worker is destroyed before the records are read, and the records of this
  // process cover other workers too.
  const int pid = worker->pid();
  ASSERT_TRUE(worker->send_request({{"command", "recognize"}}, cancel, 60, nullptr));
  // The reader may still hold the last chunk when the reply arrives.
  for (int i = 0; i < 3000 && worker->stderr_tail().find("the end") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string tail = worker->stderr_tail();
  // The tail holds the newest 65,536 bytes: the eight of "the end\n" preceded by 65,528 from the
  // last block.
  EXPECT_EQ(tail.size(), 65536u);
  EXPECT_EQ(tail.substr(tail.size() - 8), "the end\n");
  // The worker has to be gone before the records are read, since the worker_exited record checked
  // below describes its end.
  worker.reset();
  std::size_t logged = 0;
  for (const auto& r : speech_records("worker_stderr"))
    if (r["pid"] == pid) logged += r["text"].get<std::string>().size();
  // Of about 2 MiB written, exactly 1 MiB is logged. The tail goes on past that limit, as its last
  // bytes above show.
  EXPECT_EQ(logged, 1048576u);
  std::size_t limits = 0;
  for (const auto& r : speech_records("worker_stderr_limit"))
    if (r["pid"] == pid) {
      ++limits;
      EXPECT_EQ(r["limitBytes"], 1048576);
    }
  EXPECT_EQ(limits, 1u);
  // Released by a kill of its group (the stand-in outlives the close of
  // its input, which the end of the worker makes first).
  bool exited = false;
  // The flag makes a missing record fail the test; the loop alone would pass without one. A
  // process ended by a signal has no exit code, so that key is null and the status names the
  // signal.
  for (const auto& r : speech_records("worker_exited"))
    if (r["pid"] == pid) {
      exited = true;
      EXPECT_EQ(r["exitCode"], nullptr);
      EXPECT_EQ(r["exitStatus"], "signal: 9 (SIGKILL)");
    }
  EXPECT_TRUE(exited);
}

}  // namespace
