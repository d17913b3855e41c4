#pragma once
// The main loop: the one thread on which window, tray, clipboard and dialog
// calls run. Any thread may hand it work: `post` queues a job and returns at
// once; `call` runs a job there and waits for its end, up to a limit, so a
// stalled or ended loop is an error for the caller and never a hang.

#include <chrono>
#include <functional>
#include <optional>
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

 private:
  Status run_and_wait(std::function<void()> job, std::chrono::milliseconds limit);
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
