// The speech worker's request reader: the input is the worker's standard
// input, one request a line. Whatever arrives, the worker answers or ends
// with its protocol's exit codes (0 orderly, 2 after a protocol or retryable
// failure), never with a signal; every line it writes is one JSON object.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "vexlo/speech_worker/request_loop.h"
#include "vexlo/speech_worker/worker_state.h"

using vexlo::fuzz::check;

namespace {

// A file in memory holding `bytes`, positioned at its start.
int memory_file(const char* name, std::string_view bytes) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  check(fd >= 0, "memfd_create");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    check(n > 0, "writing the request file");
    done += static_cast<std::size_t>(n);
  }
  check(::lseek(fd, 0, SEEK_SET) == 0, "rewinding the request file");
  return fd;
}

std::string read_all(int fd) {
  check(::lseek(fd, 0, SEEK_SET) == 0, "rewinding the reply file");
  std::string out;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    check(n >= 0, "reading the reply file");
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexlo::speech_worker;
  static const WorkerRuntime runtime = default_runtime();
  const int in = memory_file("requests", std::string_view(reinterpret_cast<const char*>(data), size));
  const int out = memory_file("replies", {});
  const int code = worker_main(in, out, runtime);
  check(code == 0 || code == 2, "the worker ends with 0 or 2");
  const std::string replies = read_all(out);
  ::close(in);
  ::close(out);

  std::size_t start = 0;
  while (start < replies.size()) {
    std::size_t end = replies.find('\n', start);
    check(end != std::string::npos, "every reply line ends with LF", replies);
    const std::string_view line(replies.data() + start, end - start);
    const auto reply = nlohmann::json::parse(line, nullptr, false);
    check(!reply.is_discarded() && reply.is_object() && reply.contains("type"), "every reply is a JSON object",
          line);
    start = end + 1;
  }
  return 0;
}
