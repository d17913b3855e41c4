// vexlo-whisper-worker: answers the speech client's requests, one JSON object
// a line on standard input, with progress, error and result lines on standard
// output.

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include <ggml.h>
#include <whisper.h>

#include "vexlo/speech_worker/request_loop.h"

namespace {

void log_to_stderr(enum ggml_log_level, const char* text, void*) {
  if (text == nullptr) return;
  std::fputs(text, stderr);
  std::fflush(stderr);
}

}  // namespace

int main() {
  // Backends load only from the worker's own folder.
  ::unsetenv("GGML_BACKEND_PATH");
  // A client that goes away must not kill the worker in the middle of a
  // write; the failed write ends it in order.
  std::signal(SIGPIPE, SIG_IGN);

  // Standard output carries protocol lines only. The protocol keeps its own
  // descriptor and descriptor 1 becomes standard error, so anything the
  // libraries print lands in the log instead of corrupting a reply.
  const int protocol_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (protocol_fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 2;

  whisper_log_set(log_to_stderr, nullptr);
  ggml_log_set(log_to_stderr, nullptr);

  const vexlo::speech_worker::WorkerRuntime runtime = vexlo::speech_worker::default_runtime();
  const int code = vexlo::speech_worker::worker_main(STDIN_FILENO, protocol_fd, runtime);
  std::fflush(stdout);
  return code;
}
