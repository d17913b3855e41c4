// A writer process killed at random moments during a series of durable
// writes to one file: whatever the moment, the file holds one whole version,
// never a mix or a cut, and anything else left behind is a recognisable
// temporary.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <thread>

#include "scratch_dir.h"
#include "vexlo/core/durable_write.h"

namespace vexlo {
namespace {

using vexlo::testing::names_in;
using vexlo::testing::read_text;
using vexlo::testing::ScratchDir;

constexpr int kWritesPerChild = 200;
constexpr int kKilledRuns = 40;

std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Version g: a header naming g, then a body whose length (1 to 64 KiB) and
// bytes depend on g, so any cut or mix of two versions fails the comparison.
std::string version_content(std::uint64_t g) {
  std::size_t length = 1 + mix(g) % (64 * 1024);
  std::string out = "version " + std::to_string(g) + "\n";
  out.reserve(out.size() + length);
  std::uint64_t state = g;
  while (out.size() < length + 16) {
    state = mix(state);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(state >> (8 * i)));
  }
  return out;
}

// The version that `content` is exactly, or -1.
long long parse_version(const std::string& content) {
  if (content.rfind("version ", 0) != 0) return -1;
  std::size_t end = content.find('\n');
  if (end == std::string::npos) return -1;
  long long g = std::stoll(content.substr(8, end - 8));
  return version_content(static_cast<std::uint64_t>(g)) == content ? g : -1;
}

[[noreturn]] void run_writer(const std::filesystem::path& target, std::uint64_t first) {
  for (std::uint64_t g = first; g < first + kWritesPerChild; ++g) {
    if (!durable_write_file(target, version_content(g)).ok()) ::_exit(3);
  }
  ::_exit(0);
}

pid_t start_writer(const std::filesystem::path& target, std::uint64_t first) {
  pid_t pid = ::fork();
  if (pid == 0) run_writer(target, first);
  return pid;
}

TEST(DurableWriteCrash, KilledWriterLeavesAWholeVersion) {
  ScratchDir dir;
  auto target = dir / "document.json";
  ASSERT_TRUE(durable_write_file(target, version_content(0)).ok());
  std::uint64_t current = 0;
  int leftovers = 0;

  // One uninterrupted run gives the span over which the kills are spread.
  auto started = std::chrono::steady_clock::now();
  pid_t pid = start_writer(target, current + 1);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
  auto span = std::chrono::steady_clock::now() - started;
  current += kWritesPerChild;
  ASSERT_EQ(parse_version(read_text(target)), static_cast<long long>(current));

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto span_us = std::chrono::duration_cast<std::chrono::microseconds>(span).count();
  if (span_us < 1000) span_us = 1000;
  // What matters is where inside one write the kill lands, not how far into
  // the series: most kills fall among the first writes to keep the test
  // quick, every tenth anywhere in the series.
  std::uniform_int_distribution<long long> early_us(0, span_us / 20);
  std::uniform_int_distribution<long long> anywhere_us(0, span_us);
  int killed_mid_series = 0;
  for (int run = 0; run < kKilledRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    pid = start_writer(target, current + 1);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(run % 10 == 9 ? anywhere_us(rng) : early_us(rng)));
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    if (WIFSIGNALED(status)) ++killed_mid_series;

    long long found = parse_version(read_text(target));
    ASSERT_GE(found, static_cast<long long>(current)) << "target is not a whole version";
    ASSERT_LE(found, static_cast<long long>(current + kWritesPerChild));
    current = static_cast<std::uint64_t>(found);

    for (const auto& name : names_in(dir.path())) {
      if (name == "document.json") continue;
      ASSERT_TRUE(is_durable_temp_name(name)) << "unrecognisable leftover " << name;
      std::filesystem::remove(dir / name);
      ++leftovers;
    }
  }
  // Most kills must land inside the series, or the test proves little.
  EXPECT_GT(killed_mid_series, kKilledRuns / 2);
  RecordProperty("series_ms", static_cast<int>(span_us / 1000));
  RecordProperty("killed_mid_series", killed_mid_series);
  RecordProperty("leftover_temporaries", leftovers);
}

}  // namespace
}  // namespace vexlo
