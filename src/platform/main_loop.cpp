// Waiting for a job handed to the main loop: the job runs at most once, and
// only while its caller still waits for it, so it may point into the
// caller's stack. A job the loop destroys unrun tells its caller the loop
// is gone.
#include "vexlo/platform/main_loop.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace vexlo::platform {
namespace {

struct Ticket {
  enum class State { Queued, Running, Done, Abandoned, Dropped };
  std::mutex mutex;
  std::condition_variable changed;
  State state = State::Queued;
  bool failed = false;
};

// Held by every copy of the posted job; the last copy going away unrun
// means the loop dropped it.
struct DropNotice {
  explicit DropNotice(std::shared_ptr<Ticket> t) : ticket(std::move(t)) {}
  DropNotice(const DropNotice&) = delete;
  DropNotice& operator=(const DropNotice&) = delete;
  std::shared_ptr<Ticket> ticket;
  ~DropNotice() {
    std::lock_guard lock(ticket->mutex);
    if (ticket->state != Ticket::State::Queued) return;
    ticket->state = Ticket::State::Dropped;
    ticket->changed.notify_all();
  }
};

void finish(Ticket& ticket, bool failed) {
  std::lock_guard lock(ticket.mutex);
  ticket.state = Ticket::State::Done;
  ticket.failed = failed;
  ticket.changed.notify_all();
}

}  // namespace

Status MainLoop::run_and_wait(std::function<void()> job, std::chrono::milliseconds limit) {
  if (on_main_thread()) {
    job();
    return {};
  }
  auto ticket = std::make_shared<Ticket>();
  auto notice = std::make_shared<DropNotice>(ticket);
  std::function<void()>* work = &job;
  post([notice, work] {
    Ticket& t = *notice->ticket;
    {
      std::lock_guard lock(t.mutex);
      if (t.state != Ticket::State::Queued) return;  // the caller gave up
      t.state = Ticket::State::Running;
    }
    // Nothing may unwind through the toolkit's loop; the caller hears of it.
    bool failed = false;
    try {
      (*work)();
    } catch (...) {
      failed = true;
    }
    finish(t, failed);
  });
  notice.reset();

  std::unique_lock lock(ticket->mutex);
  const bool answered =
      ticket->changed.wait_for(lock, limit, [&] { return ticket->state != Ticket::State::Queued; });
  if (!answered) {
    ticket->state = Ticket::State::Abandoned;
    return make_error(kMainLoopTimedOut, "timed out");
  }
  if (ticket->state == Ticket::State::Dropped) return make_error(kMainLoopGone, "main loop gone");
  // The job runs now; the loop is answering, so this wait ends with it.
  ticket->changed.wait(lock, [&] { return ticket->state == Ticket::State::Done; });
  if (ticket->failed) return make_error("MAIN_LOOP_JOB_FAILED", "the job failed on the main loop");
  return {};
}

}  // namespace vexlo::platform
