/*
 * Runs a speech worker as a child process and trades requests and replies with it over pipes.
 * spawn starts the child, opens an owning handle and starts three threads: one writes queued
 * request lines to the child's input, one turns its output into events, one drains its error
 * stream. send_request runs on the caller's thread, queues one line and polls the event queue
 * until a reply, a failure, cancellation or the deadline ends it; initialize and recognize build
 * on it. The threads hold a reference to the heap-allocated State, so the destructor closes the
 * queues, kills the process group and joins the threads before State goes away.
 */
#include "vexlo/nle/speech/worker.h"

#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "bounded_queue.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/json.h"
#include "vexlo/jobs/media_runner.h"
#include "vexlo/platform/process.h"
#include "vexlo/platform/process_info.h"
#include "vexlo/runtime/diagnostics.h"

namespace vexlo::nle::speech {

using vexlo::jobs::sanitize_utf8;

namespace {

// A worker built with the address sanitizer (as in the sanitizer test build)
// reserves terabytes of shadow memory up front, which no data limit admits;
// there it runs without one.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitized = true;
#else
constexpr bool kAddressSanitized = false;
#endif
#else
constexpr bool kAddressSanitized = false;
#endif

using Clock = std::chrono::steady_clock;
using Item = std::variant<Event, Error>;

// Set when a worker's teardown could not confirm that the process ended or when one of its threads
// failed. There is one flag per thread, so it must be asked on the thread that destroyed the
// worker. It stays set across later workers until clear_speech_cleanup_marker runs on that same
// thread.
thread_local bool tl_cleanup_unconfirmed = false;

// Longest wait for an event before send_request looks at the cancel flag, the deadline and the
// process again.
constexpr std::chrono::milliseconds kPollStep{25};
constexpr std::size_t kEventQueueCapacity = 8;

void record(std::string_view event, nlohmann::json data) {
  runtime::record_diagnostic_event("speech", event, std::move(data));
}

// Keeps the message but replaces the code, so a system error such as EPIPE reaches the caller as
// kWorkerCrashed.
Error crashed(const Error& error) { return speech_runtime_error(kWorkerCrashed, error.message); }

// Text of at most `max_bytes`, invalid UTF-8 replaced, cut at a character.
std::string text_of(std::string_view bytes, std::size_t max_bytes) {
  std::string text = sanitize_utf8(bytes);
  if (text.size() <= max_bytes) return text;
  // Steps back over continuation bytes (10xxxxxx) so that no character is split: a two-byte "é"
  // cut at 1 finds a continuation byte at index 1, moves to 0 and gives an empty string. Reading
  // text[cut] is in range because the text is longer than max_bytes here.
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

std::string request_prefix() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // A clock set before 1970 counts as 0, so the prefix holds no second minus sign. The pid is this
  // process's own, not the worker's: pid 412 at count 5000 gives "412-5000", and the third request
  // is then "412-5000-3".
  const long long count = ns.count() < 0 ? 0 : ns.count();
  return std::to_string(::getpid()) + "-" + std::to_string(count);
}

}  // namespace

bool speech_cleanup_unconfirmed() { return tl_cleanup_unconfirmed; }
void clear_speech_cleanup_marker() { tl_cleanup_unconfirmed = false; }

// What the caller's thread and the three pipe threads share. Requests flow from send_request to
// the writer; events flow back from both the writer and the reader. It must keep its address while
// the threads run, since they hold references to it.
struct SpeechWorker::State {
  platform::ChildProcess child;
  std::optional<platform::ProcessHandle> handle;
  int pid = 0;
  std::string executable;
  std::string prefix;
  std::uint64_t sequence = 0;
  BoundedQueue<std::string> requests{1, 1};
  // The 2 counts the senders, writer and reader; each calls drop_sender once as it ends, so the
  // count must change if a thread that pushes events is added or removed.
  BoundedQueue<Item> events{kEventQueueCapacity, 2};
  bool requests_open = true;
  bool events_open = true;
  // Guards tail, which the stderr thread changes while stderr_tail and record_failure read it;
  // mutable so that the const stderr_tail can lock it.
  mutable std::mutex tail_mu;
  std::string tail;
  std::thread writer, reader, err_reader;
  std::atomic<bool> writer_failed{false}, reader_failed{false}, err_failed{false};
};

namespace {

void write_input(SpeechWorker::State& s, fs::UniqueFd input) {
  // A worker that has gone makes writes fail with EPIPE.
  platform::block_broken_pipe_signal();
  // pop gives nothing once the queue is closed, which is how the destructor ends this thread.
  while (auto line = s.requests.pop()) {
    std::string_view left = *line;
    bool failed = false;
    // A pipe may accept part of a line: if 4096 of 10000 bytes go out, the next round sends the
    // other 5904. Stopping after one write would leave the worker with a cut request.
    while (!left.empty()) {
      const ssize_t n = ::write(input.get(), left.data(), left.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const Error error = n < 0 ? io::from_errno(errno) : make_error("WRITE_ZERO", "failed to write whole buffer");
        // Closed before the error is told, so the request that hears it
        // cannot be followed by one that waits for a writer that is gone.
        s.requests.drop_receiver();
        s.events.push(crashed(error));
        failed = true;
        break;
      }
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    if (failed) break;
  }
  // A writer that stopped takes no more lines: later requests are refused
  // at once instead of waiting for their deadline.
  s.requests.drop_receiver();
  s.events.drop_sender();
}

// Turns output frames into events until the first failure. A read error, the end of the output or
// an event that does not parse is pushed as one last Error, and the thread ends instead of looking
// for a later frame to resume from.
void read_output(SpeechWorker::State& s, fs::UniqueFd output) {
  FrameReader frames(output.get());
  for (;;) {
    auto frame = frames.next(kMaxFrameBytes);
    if (!frame) {
      s.events.push(frame.error());
      break;
    }
    if (!*frame) {
      s.events.push(speech_runtime_error(kWorkerCrashed, "Speech worker closed its output"));
      break;
    }
    auto event = parse_event(**frame);
    if (!event) {
      s.events.push(event.error());
      break;
    }
    // A refused push means that nobody receives events any more, as during destruction, so the
    // loop stops reading.
    if (!s.events.push(std::move(*event))) break;
  }
  s.events.drop_sender();
}

void read_stderr(SpeechWorker::State& s, fs::UniqueFd errors) {
  // Counts raw bytes recorded as diagnostics. Reaching the limit stops only the recording: the
  // loop goes on reading, because a full pipe would block the worker in its own writes, and the
  // tail must keep the latest output.
  std::size_t logged = 0;
  char chunk[kStderrChunkBytes];
  for (;;) {
    ssize_t n;
    do {
      n = ::read(errors.get(), chunk, sizeof chunk);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) break;
    const std::string_view bytes(chunk, static_cast<std::size_t>(n));
    {
      std::lock_guard lock(s.tail_mu);
      s.tail.append(bytes);
      // Drops the oldest bytes, so the tail holds the last kStderrTailBytes at most. The cut may
      // fall inside a character, which is why readers of the tail in this class sanitize it before
      // recording it.
      if (s.tail.size() > kStderrTailBytes) s.tail.erase(0, s.tail.size() - kStderrTailBytes);
    }
    if (logged < kStderrLogLimitBytes) {
      // Takes what is left of the budget: with 100 bytes left and 300 read, 100 are recorded. That
      // makes logged equal the limit exactly, so the limit event below is recorded once and this
      // block is not entered again.
      const std::size_t take = std::min(kStderrLogLimitBytes - logged, bytes.size());
      record("worker_stderr", {{"pid", s.pid}, {"text", text_of(bytes.substr(0, take), kStderrChunkBytes)}});
      logged += take;
      if (logged == kStderrLogLimitBytes)
        record("worker_stderr_limit", {{"pid", s.pid}, {"limitBytes", kStderrLogLimitBytes}});
    }
  }
}

template <class F>
std::thread start_thread(const char* name, std::atomic<bool>& failed, F body) {
  // An exception leaving a thread's function would terminate the whole process, so one thrown by
  // the body is turned into a flag that the destructor reads after joining. The flag is held by
  // reference and the name by pointer; both must outlive the thread.
  return std::thread([name, &failed, body = std::move(body)]() mutable {
    runtime::begin_diagnosed_thread(name);
    try {
      body();
    } catch (...) {
      failed = true;
    }
  });
}

std::string exit_status_text(const platform::ChildTermination& t) {
  // Exit code 3 gives "exit code: 3"; signal 9 gives "signal: 9 (SIGKILL)". sigabbrev_np returns
  // null for a number it does not know, and then the number stands alone.
  if (!t.by_signal) return "exit code: " + std::to_string(t.exit_code);
  const char* name = sigabbrev_np(t.signal);
  return "signal: " + std::to_string(t.signal) + (name ? std::string(" (SIG") + name + ")" : std::string());
}

}  // namespace

SpeechWorker::SpeechWorker(std::unique_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<SpeechWorker>> SpeechWorker::spawn(const std::filesystem::path& executable) {
  const std::string exe_text = sanitize_utf8(executable.string());
  // The worker runs in its own directory, so a bare file name such as "worker", which has no
  // parent path, is refused before anything starts.
  if (!executable.has_parent_path() || executable.parent_path().empty())
    return speech_runtime_error(kRuntimeInvalid, "Worker directory unavailable");
  platform::ChildOptions options;
  options.program = executable.string();
  options.working_directory = executable.parent_path().string();
  options.capture_stdin = true;
  options.capture_stdout = true;
  options.capture_stderr = true;
  options.unset_environment = {"GGML_BACKEND_PATH", "WHISPER_ARG_DEVICE"};
  if (!kAddressSanitized) options.data_limit_bytes = kWorkerDataLimitBytes;
  auto child = platform::ChildProcess::spawn(options);
  if (!child) {
    record("worker_spawn_failed", {{"executable", exe_text}, {"error", child.error().message}});
    return crashed(child.error());
  }
  auto state = std::make_unique<State>();
  state->pid = child->pid();
  state->executable = exe_text;
  record("worker_started", {{"pid", state->pid}, {"executable", exe_text}});
  // The descriptor owns the process from here: it names this process alone.
  auto handle = platform::ProcessHandle::open(state->pid);
  // Opening can fail or give no handle. Either way the child is killed and polled until its end is
  // reported or the wait itself fails, so that spawn does not return an error while leaving a
  // running worker behind.
  if (!handle || !*handle) {
    const Error error = speech_runtime_error(kWorkerCrashed, "Create speech process owner failed");
    (void)child->kill_group();
    nlohmann::json exit_code = nullptr;
    nlohmann::json wait_error = nullptr;
    for (;;) {
      auto ended = child->main_exit();
      if (!ended) {
        wait_error = ended.error().message;
        break;
      }
      if (*ended) {
        if (!(*ended)->by_signal) exit_code = (*ended)->exit_code;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    record("worker_attach_failed",
           {{"pid", state->pid},
            {"error", speech_runtime_text(error)},
            {"exitCode", exit_code},
            {"waitError", wait_error}});
    return error;
  }
  state->handle = std::move(**handle);
  // The pipe ends are taken out before child is moved into State, since the local object is not to
  // be used after the move.
  fs::UniqueFd input = child->take_stdin();
  fs::UniqueFd output = child->take_stdout();
  fs::UniqueFd errors = child->take_stderr();
  state->child = std::move(*child);
  state->prefix = request_prefix();
  // Refers to the heap object, not to the local pointer, so it stays valid for the threads when
  // the unique_ptr moves into the SpeechWorker below.
  State& s = *state;
  s.writer = start_thread("speech-writer", s.writer_failed, [&s, fd = std::move(input)]() mutable { write_input(s, std::move(fd)); });
  s.reader = start_thread("speech-reader", s.reader_failed, [&s, fd = std::move(output)]() mutable { read_output(s, std::move(fd)); });
  s.err_reader = start_thread("speech-stderr", s.err_failed, [&s, fd = std::move(errors)]() mutable { read_stderr(s, std::move(fd)); });
  return std::unique_ptr<SpeechWorker>(new SpeechWorker(std::move(state)));
}

SpeechWorker::~SpeechWorker() {
  State& s = *state_;
  // The writer ends and closes the worker's input; the reader ends at its
  // next send.
  s.requests.drop_sender();
  s.events.drop_receiver();
  // Killing the group also closes the worker's ends of the pipes, which wakes a thread blocked in
  // read or write. The joins below come after it for that reason; before it they could wait on a
  // worker that is still running.
  if (!s.child.kill_group()) tl_cleanup_unconfirmed = true;
  nlohmann::json exit_code = nullptr, status = nullptr, success = nullptr, wait_error = nullptr;
  for (;;) {
    auto ended = s.child.main_exit();
    if (!ended) {
      wait_error = ended.error().message;
      tl_cleanup_unconfirmed = true;
      break;
    }
    if (*ended) {
      const auto& t = **ended;
      // A worker ended by a signal has no exit code: exitCode stays null, exitStatus names the
      // signal and success is false.
      if (!t.by_signal) exit_code = t.exit_code;
      status = exit_status_text(t);
      success = !t.by_signal && t.exit_code == 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  record("worker_exited", {{"pid", s.pid},
                           {"terminationRequested", true},
                           {"exitCode", exit_code},
                           {"exitStatus", status},
                           {"success", success},
                           {"waitError", wait_error}});
  // Must happen before State is destroyed: the threads use it, and destroying a std::thread that
  // is still joinable terminates the process.
  for (std::thread* t : {&s.writer, &s.reader, &s.err_reader})
    if (t->joinable()) t->join();
  // Read after the joins, when no thread can still set a flag.
  if (s.writer_failed || s.reader_failed || s.err_failed) tl_cleanup_unconfirmed = true;
}

int SpeechWorker::pid() const { return state_->pid; }
std::uint64_t SpeechWorker::sequence() const { return state_->sequence; }
const std::string& SpeechWorker::request_id_prefix() const { return state_->prefix; }

std::string SpeechWorker::stderr_tail() const {
  std::lock_guard lock(state_->tail_mu);
  return state_->tail;
}

Result<nlohmann::json> SpeechWorker::send_request(nlohmann::json parameters,
                                                  const std::atomic<bool>& cancel,
                                                  std::uint64_t deadline_seconds,
                                                  const SpeechProgressSink& sink) {
  State& s = *state_;
  const auto started = Clock::now();
  nlohmann::json log = nlohmann::json::object();
  // Only these keys are copied to the log, so the prompt that recognize sends is left out. The
  // contains check matters because operator[] on a non-const object would insert a null for a
  // missing key, and that would be sent to the worker.
  for (const char* key : {"command", "modelPath", "backend", "threads", "wavPath", "language"})
    if (parameters.contains(key)) log[key] = parameters[key];
  record("worker_request_started", {{"pid", s.pid},
                                    {"sequence", s.sequence + 1},
                                    {"deadlineSeconds", deadline_seconds},
                                    {"request", log}});
  std::string last_stage;
  std::optional<double> last_percent;
  // Each return below goes through this, so a started record is paired with a finished one that
  // carries the last stage and percent seen.
  auto finish = [&](Result<nlohmann::json> result) {
    const bool ok = static_cast<bool>(result);
    record("worker_request_finished",
           {{"pid", s.pid},
            {"sequence", s.sequence},
            {"elapsedMs", std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()},
            {"stage", last_stage},
            {"percent", last_percent ? nlohmann::json(*last_percent) : nlohmann::json(nullptr)},
            {"success", ok},
            {"errorCode", ok ? nlohmann::json(nullptr) : nlohmann::json(result.error().code)},
            {"error", ok ? nlohmann::json(nullptr) : nlohmann::json(result.error().message)}});
    return result;
  };
  const Error cancelled = speech_runtime_error(kCancelled, "cancelled");
  if (cancel.load()) return finish(cancelled);
  // A request cancelled before this line uses up no number. From here on the number is spent even
  // if the line is then refused for its size or by the queue.
  ++s.sequence;
  const std::string id = s.prefix + "-" + std::to_string(s.sequence);
  parameters["id"] = id;
  parameters["protocolVersion"] = wire::kProtocolVersion;
  std::string line = json::to_compact(parameters);
  // Measured without the newline, so a text of exactly kMaxRequestTextBytes passes and goes out
  // one byte longer.
  if (line.size() > kMaxRequestTextBytes)
    return finish(speech_runtime_error(kInvalidRequest, "Speech request exceeds limit"));
  line.push_back('\n');
  // Does not wait for room: the line is refused while an earlier one still sits in the single
  // slot, and also once the writer has stopped.
  if (!s.requests.try_push(std::move(line)))
    return finish(speech_runtime_error(kProtocolError, "Concurrent speech request rejected"));
  const auto deadline_start = Clock::now();
  std::optional<Clock::time_point> last_logged;
  for (;;) {
    if (cancel.load()) return finish(cancelled);
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - deadline_start).count();
    // Whole seconds, rounded down: with a deadline of 5, a wait of 4.9 s counts as 4 and goes on,
    // and 5.0 s ends it. A deadline of 0 fails on the first round, after the line was queued.
    if (static_cast<std::uint64_t>(waited) >= deadline_seconds)
      return finish(speech_runtime_error(kWorkerTimeout, "Speech worker exceeded its stage deadline"));
    std::optional<Item> item;
    const PopStatus got = s.events.pop_for(kPollStep, item);
    if (got == PopStatus::TimedOut) {
      // Asked only when a full step passed without an event, so events already queued are read
      // before the exit of the process is reported.
      auto ended = s.handle->has_exited();
      if (!ended) return finish(crashed(ended.error()));
      if (*ended) return finish(speech_runtime_error(kWorkerCrashed, "Speech worker exited before replying"));
      continue;
    }
    if (got == PopStatus::Closed) return finish(speech_runtime_error(kWorkerCrashed, "Speech output disconnected"));
    if (auto* error = std::get_if<Error>(&*item)) return finish(*error);
    Event& event = std::get<Event>(*item);
    // The event queue outlives a request, so a late event for "412-5000-1" can turn up while
    // "412-5000-2" waits. It ends the newer request with an error instead of being taken for its
    // answer.
    if (event.id != id) {
      // A worker that could not read the request answers without an id; its
      // own code and message say what went wrong.
      if (event.type == EventType::Error && event.id.empty())
        return finish(speech_runtime_error(event.code, first_chars(event.message, kMaxErrorMessageChars)));
      return finish(speech_runtime_error(kProtocolError, "Speech response belongs to an obsolete request"));
    }
    if (event.type == EventType::Progress) {
      if (!valid_progress(event)) return finish(speech_runtime_error(kProtocolError, "Invalid speech progress"));
      const auto now = Clock::now();
      // Limits the log, not the sink: with one stage reported at 0, 3 and 6 seconds, the first and
      // last are recorded, while a change of stage is recorded at once. last_stage may be updated
      // only after this comparison.
      if (!last_logged || event.stage != last_stage || now - *last_logged >= std::chrono::seconds(5)) {
        record("worker_progress",
               {{"pid", s.pid},
                {"sequence", s.sequence},
                {"stage", event.stage},
                {"percent", event.progress},
                {"elapsedMs", std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count()}});
        last_logged = now;
      }
      last_stage = event.stage;
      last_percent = event.progress;
      // Runs on the thread that called send_request, so a slow sink delays the next look at the
      // cancel flag and the deadline.
      if (sink) sink(event.stage, event.progress);
      continue;
    }
    if (event.type == EventType::Error)
      return finish(speech_runtime_error(event.code, first_chars(event.message, kMaxErrorMessageChars)));
    // Cancellation wins over a result that has already arrived.
    if (cancel.load()) return finish(cancelled);
    return finish(std::move(event.result));
  }
}

void SpeechWorker::record_failure(const Error& error) {
  // Cancelling is the caller's choice, not a failure of the worker, so nothing is recorded for it.
  if (error.code == kCancelled) return;
  State& s = *state_;
  // Held to the end of the method, because tail and last are views into s.tail and an append by
  // the stderr thread could move its storage.
  std::lock_guard lock(s.tail_mu);
  const std::string_view tail = s.tail;
  const std::string_view last = tail.size() > kFailureTailBytes ? tail.substr(tail.size() - kFailureTailBytes) : tail;
  record("worker_failed", {{"pid", s.pid},
                           {"sequence", s.sequence},
                           {"errorCode", error.code},
                           {"error", error.message},
                           {"stderrTail", text_of(last, kFailureTailBytes)}});
  // This line carries the whole kept tail, while the event above carries only its last
  // kFailureTailBytes.
  const std::string line = "[nle-speech:" + error.code + "] " + sanitize_utf8(tail);
  runtime::record_native_stderr_line(line);
  const std::string out = line + "\n";
  ssize_t ignored = ::write(STDERR_FILENO, out.data(), out.size());
  (void)ignored;
}

Result<Ready> SpeechWorker::initialize(const std::filesystem::path& model, Backend backend,
                                       const std::atomic<bool>& cancel,
                                       const SpeechProgressSink& sink) {
  nlohmann::json params{{"command", "initialize"},
                        {"modelPath", model.string()},
                        {"backend", backend_name(backend)},
                        {"threads", default_speech_threads()}};
  auto result = send_request(std::move(params), cancel, kInitializeDeadlineSeconds, sink);
  if (!result) {
    record_failure(result.error());
    return result.error();
  }
  // A reply that arrives can still fail the handshake; that is recorded as a failure just like a
  // request that got no result.
  auto ready = check_ready_handshake(*result, backend == Backend::Vulkan);
  if (!ready) record_failure(ready.error());
  return ready;
}

Result<nlohmann::json> SpeechWorker::recognize(const std::filesystem::path& wav,
                                               std::string_view language, std::string_view prompt,
                                               std::uint64_t duration_us,
                                               const std::atomic<bool>& cancel,
                                               const SpeechProgressSink& sink) {
  nlohmann::json params{{"command", "recognize"},
                        {"wavPath", wav.string()},
                        {"language", std::string(language)},
                        {"prompt", std::string(prompt)}};
  // The deadline follows from the length of the audio, unlike the fixed one for initialize.
  auto result = send_request(std::move(params), cancel, recognize_deadline_seconds(duration_us), sink);
  if (!result) record_failure(result.error());
  return result;
}

}  // namespace vexlo::nle::speech
