// GPU choice and the proofs that a GPU build really ran the model on the GPU,
// driven by injected device lists and counters.

#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vexlo/speech_worker/device_choice.h"
#include "vexlo/speech_worker/request_loop.h"
#include "vexlo/speech_worker/worker_error.h"
#include "worker_harness.h"

namespace {
using namespace vexlo::speech_worker;
// The 64-bit type matters because products such as 8 * GiB, which is 8589934592, do not fit in 32
// bits.
constexpr std::uint64_t GiB = 1ull << 30;

GpuDevice gpu(bool discrete, std::uint64_t free_bytes, std::string name = "", std::string description = "") {
  GpuDevice d;
  d.discrete = discrete;
  d.memory_free = free_bytes;
  d.name = std::move(name);
  d.description = std::move(description);
  return d;
}

TEST(DeviceChoiceTest, PrefersDiscreteThenMoreFreeMemoryThenTheEarlier) {
  struct Case {
    std::vector<GpuDevice> devices;
    std::optional<std::size_t> chosen;
  };
  // Being discrete outranks memory, so 2 GiB discrete beats 8 GiB non-discrete in either list
  // order. Free memory decides only between devices of the same kind, and a full tie keeps the
  // lower index, which is why the last case gives 2 and not 3. An empty list gives no index rather
  // than 0.
  const Case cases[] = {
      {{}, std::nullopt},
      {{gpu(false, 8 * GiB), gpu(true, 2 * GiB)}, 1},
      {{gpu(true, 2 * GiB), gpu(false, 8 * GiB)}, 0},
      {{gpu(true, 4 * GiB), gpu(true, 4 * GiB)}, 0},
      {{gpu(true, 4 * GiB), gpu(true, 6 * GiB)}, 1},
      {{gpu(false, 1 * GiB), gpu(false, 3 * GiB), gpu(true, 1 * GiB), gpu(true, 1 * GiB)}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_gpu_device(c.devices), c.chosen);
  EXPECT_EQ(device_display_name(gpu(true, 0, "Vulkan0", "Radeon RX")), "Radeon RX");
  EXPECT_EQ(device_display_name(gpu(true, 0, "Vulkan0", "")), "Vulkan0");
}

TEST(DeviceChoiceTest, GpuWorkMustBeObservedThroughTheCounter) {
  // The counter has to rise: 10 to 11 passes, while an unchanged or falling value throws.
  EXPECT_NO_THROW(check_gpu_probe(10, 11));
  for (const auto& [before, after] : {std::pair<std::uint64_t, std::uint64_t>{10, 10}, {10, 9}}) {
    try {
      check_gpu_probe(before, after);
      // Reached only when the probe returns without throwing, a result the catch block alone would
      // let pass unnoticed.
      ADD_FAILURE();
    } catch (const WorkerError& e) {
      EXPECT_EQ(e.code(), "gpu-unavailable");
      EXPECT_EQ(e.message(), "GPU did not execute model matrix operations");
      EXPECT_TRUE(e.retryable());
    }
  }
  // Only a GPU build that produced text is held to the counter.
  EXPECT_NO_THROW(check_segment_gpu_execution(false, 3, 5, 5));
  EXPECT_NO_THROW(check_segment_gpu_execution(true, 0, 5, 5));
  EXPECT_NO_THROW(check_segment_gpu_execution(true, 2, 5, 6));
  try {
    check_segment_gpu_execution(true, 2, 5, 5);
    ADD_FAILURE();
  } catch (const WorkerError& e) {
    EXPECT_EQ(e.message(), "No GPU model execution was observed");
    EXPECT_TRUE(e.retryable());
  }
}

// A constant value makes the readings before and after any work equal, which counts as no GPU work
// done.
std::uint64_t frozen_counter() { return 7; }

// The request loop of a GPU build, in process, on a machine without a GPU:
// the retryable failure ends the worker with 2, and a CPU request is refused.
TEST(DeviceChoiceTest, GpuBuildWithoutAGpuAnswersRetryableAndEnds) {
  const std::filesystem::path model = speech_test::test_model();
  WorkerRuntime runtime;
  runtime.build_backend = "vulkan";
  runtime.gpu_matmul_count = &frozen_counter;
  // The refused CPU request must leave the worker reading, while the Vulkan failure must stop it,
  // so the third request gets no line in the expected output.
  const std::string input =
      speech_test::line(speech_test::request("c", "initialize", {{"backend", "cpu"}, {"threads", 1}, {"modelPath", model.string()}})) +
      speech_test::line(speech_test::request("v", "initialize", {{"backend", "vulkan"}, {"threads", 1}, {"modelPath", model.string()}})) +
      speech_test::line(speech_test::request("after", "nope"));
  int in[2];
  int out[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  // Nothing reads the pipe yet, so the whole input has to fit in the pipe's buffer or this write
  // would block for good.
  ASSERT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  // With the write end closed, a worker that reads past the last request meets end of input
  // instead of waiting.
  close(in[1]);
  const int code = worker_main(in[0], out[1], runtime);
  close(in[0]);
  // The read loop below ends only when no write end is open, so this must come first.
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(text,
            R"({"code":"invalid-request","id":"c","message":"Backend does not match runtime","retryable":false,"type":"error"})"
            "\n"
            R"({"code":"gpu-unavailable","id":"v","message":"No compatible Vulkan GPU found","retryable":true,"type":"error"})"
            "\n");
}

}  // namespace
