#pragma once
// The main loop: the one thread on which window, tray, clipboard and dialog
// calls run. Any thread may hand it work: `post` queues a job and returns at
// once; `call` runs a job there and waits for its end, up to a limit, so a
// stalled or ended loop is an error for the caller and never a hang.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "vexlo/core/result.h"

namespace vexlo::platform {

// The loop did not start the job within the limit; the job will never run.
inline constexpr const char* kMainLoopTimedOut = "MAIN_LOOP_TIMED_OUT";
// The loop has ended (or ends) without running the job.
inline constexpr const char* kMainLoopGone = "MAIN_LOOP_GONE";

// True for the two errors of the loop itself (not of the job).
inline bool is_main_loop_failure(const Error& error) {
  return error.code == kMainLoopTimedOut || error.code == kMainLoopGone;
}

// The limits of the waits on the loop, by what waits. A loop that does not
// take the job within its limit is stuck: the caller gets an error instead
// of waiting with it.
struct MainLoopLimit {
  // One step of a window, a dialog or a question about the monitors.
  static constexpr std::chrono::milliseconds window_step{5000};
  // One step of opening the editor's window and its page.
  static constexpr std::chrono::milliseconds editor_window{30000};
  // Hiding every recording window once the recording has ended: longer, as
  // its acknowledgement may queue behind others.
  static constexpr std::chrono::milliseconds recording_cleanup{30000};
  // A copy to the clipboard.
  static constexpr std::chrono::milliseconds clipboard{10000};
  // Opening a file or folder dialog, and the check that the loop still runs.
  static constexpr std::chrono::milliseconds dialog_open{10000};
  // A question of the developer's tool answered on the loop: inside the two
  // seconds the tool waits for its answer.
  static constexpr std::chrono::milliseconds page_query{1500};
  // The cancel of an update preparation handed to the main window's side.
  static constexpr std::chrono::milliseconds preparation_cancel{10000};
};

// A failure of the loop itself told as the caller's own refusal: `code`
// with "<context>: <the loop's text>"; any other outcome passes through.
inline Status loop_failure_as(Status status, const char* code, const std::string& context) {
  if (status.ok() || !is_main_loop_failure(status.error())) return status;
  return make_error(code, context + ": " + status.error().message);
}

namespace detail {
template <class R>
struct CallResultOf {
  using type = Result<R>;
};
template <class T>
struct CallResultOf<Result<T>> {
  using type = Result<T>;
};
}  // namespace detail

// What `call` returns for a job returning R: a job's own Result (or Status)
// passes through; a plain value is wrapped; nothing becomes a Status.
template <class R>
using MainLoopResult = typename detail::CallResultOf<R>::type;

class MainLoop {
 public:
  virtual ~MainLoop() = default;

  // Queues the job behind the ones already queued; returns at once. After
  // the loop has ended the job is dropped (destroyed without running).
  virtual void post(std::function<void()> job) = 0;
  // True on the loop's own thread, where `call` runs its job at once.
  virtual bool on_main_thread() const = 0;

  // Runs `job` on the loop and returns its result once it has run. When the
  // loop does not start it within `limit` the error is kMainLoopTimedOut
  // ("timed out") and the job never runs; when the loop ends first it is
  // kMainLoopGone ("main loop gone"). A job that has started is waited for,
  // so it may use the caller's locals by reference.
  template <class F>
  auto call(F job, std::chrono::milliseconds limit) -> MainLoopResult<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
      return run_and_wait([&job] { job(); }, limit);
    } else {
      std::optional<R> out;
      Status ran = run_and_wait([&job, &out] { out.emplace(job()); }, limit);
      if (!ran.ok()) return MainLoopResult<R>(std::move(ran).error());
      return MainLoopResult<R>(std::move(*out));
    }
  }

  // `call` for a caller that asks only whether the job ran and succeeded:
  // a value it returns is dropped, its error kept.
  template <class F>
  Status run(F job, std::chrono::milliseconds limit) {
    VX_TRY(call(std::move(job), limit));
    return {};
  }

 private:
  Status run_and_wait(std::function<void()> job, std::chrono::milliseconds limit);
};

// The calls of one user that stop waiting on a stalled loop: after one of
// them timed out, each next call is refused at once with kMainLoopTimedOut
// ("timed out") until the loop has run a job posted at that moment, so a
// stuck loop costs the user one limit, not one per call.
class StallAwareCalls {
 public:
  explicit StallAwareCalls(MainLoop& loop) : loop_(loop) {}
  StallAwareCalls(const StallAwareCalls&) = delete;
  StallAwareCalls& operator=(const StallAwareCalls&) = delete;

  template <class F>
  auto call(F job, std::chrono::milliseconds limit) -> MainLoopResult<std::invoke_result_t<F&>> {
    if (stalled_) return MainLoopResult<std::invoke_result_t<F&>>(unanswered());
    auto result = loop_.call(std::move(job), limit);
    if (!result.ok() && result.error().code == kMainLoopTimedOut) mark_stalled();
    return result;
  }
  // For jobs whose effect is wanted even late: queued when the loop stalls.
  template <class F>
  Status call_or_queue(F job, std::chrono::milliseconds limit) {
    if (stalled_) {
      loop_.post([job] { (void)job(); });
      return unanswered();
    }
    VX_TRY(call(std::move(job), limit));
    return {};
  }
  bool stalled() const { return stalled_; }
  // Also for a stall the user learned of another way.
  void mark_stalled() {
    if (stalled_.exchange(true)) return;
    loop_.post([this] { stalled_ = false; });
  }
  static Error unanswered() { return make_error(kMainLoopTimedOut, "timed out"); }

 private:
  MainLoop& loop_;
  std::atomic<bool> stalled_{false};
};

// The desktop toolkit's main loop of this process (GTK's default context on
// Linux): the loop that `run_desktop_main_loop` iterates.
MainLoop& desktop_main_loop();
// Marks the calling thread as the desktop loop's thread (the one that
// initialised the toolkit and runs the loop).
void bind_desktop_main_loop_to_this_thread();
// Ends the desktop loop for good: queued jobs are dropped (their callers get
// kMainLoopGone) and later posts are refused. Called after the loop returned.
void end_desktop_main_loop();

// A loop that runs every job at once on the calling thread: for headless
// callers that own no window loop, where the caller's thread is the only one
// that touches the (absent) windows.
class InlineMainLoop final : public MainLoop {
 public:
  void post(std::function<void()> job) override {
    if (job) job();
  }
  bool on_main_thread() const override { return true; }
};

}  // namespace vexlo::platform
