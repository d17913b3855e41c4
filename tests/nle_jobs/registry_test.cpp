// The job registry: ids, the record's JSON, clamps, cancellability, pruning
// by age, kind pools and cancelling.
#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>
#include <thread>

#include "recording_host.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/refusal_cause.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/jobs/job_thread.h"
#include "vexlo/app/program_states.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <system_error>

namespace vexlo::nle {

using vexlo::jobs::JobKindSlot;
using vexlo::jobs::JobLog;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobProgress;
using vexlo::jobs::JobRegistry;
using vexlo::jobs::acquire_job_kind_slot;
using vexlo::jobs::advance_nle_job_progress;
using vexlo::jobs::enter_late_job_phase;
using vexlo::jobs::serialize_job_progress;
using vexlo::jobs::update_nle_job_progress;

namespace {

// Job ids carry the process id, so the expected ids have to be built while the test runs.
std::string pid_text() { return std::to_string(::getpid()); }

// Members are built in the order they are declared, so `host` exists before `app` takes it, and it
// is destroyed after the registry and the jobs whose logs may refer to it.
struct Registry : ::testing::Test {
  Registry() : app(host) {
    state = std::make_shared<JobRegistry>();
    // `states` and `state` share one registry: a job added through either is seen by both.
    states.nle = state;
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. If registration
  // fails, the test is marked failed and null comes back, which callers here dereference without a
  // check.
  std::shared_ptr<BackgroundJob> add(std::string_view kind, std::uint64_t total = 100, std::string_view backend = "ffmpeg") {
    auto job = state->register_nle_job(kind, total, backend);
    EXPECT_TRUE(job.ok());
    return job.ok() ? job.value() : nullptr;
  }
  testing::RecordingHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  std::shared_ptr<JobRegistry> state;
};

TEST_F(Registry, NewJobRecordHasFixedKeysAndNulls) {
  // A fixed clock makes the last part of the id predictable, so the whole record can be compared
  // as one string, key order included.
  state->set_clock_for_test([] { return std::uint64_t{1700000000000001}; });
  auto job = add("analysis", 100, "ffmpeg-analysis");
  EXPECT_EQ(serialize_job_progress(job->snapshot()),
            "{\"jobId\":\"analysis-" + pid_text() +
                "-1700000000000001\",\"kind\":\"analysis\",\"phase\":\"queued\",\"completed\":0.0,\"total\":100.0,"
                "\"fps\":0.0,\"etaMs\":null,\"backend\":\"ffmpeg-analysis\",\"fallbackReason\":null,\"outputPath\":null,"
                "\"error\":null,\"cancellable\":true}");
  // Registration alone publishes nothing.
  EXPECT_TRUE(host.events().empty());

  // A copy, so the fields set below change neither the registered job nor what it would publish.
  JobProgress full = job->snapshot();
  full.resource_url = "vexlo-media://x";
  // JSON has no infinity, so a rate that is not finite must come out as null rather than as
  // invalid text.
  full.fps = std::numeric_limits<double>::infinity();
  // ordered_json keeps the keys as inserted (stage, then backend). The text search below relies on
  // that order. The record above shows that `speech` and `resourceUrl` have no key at all when
  // unset.
  full.speech = nlohmann::ordered_json{{"stage", "queued"}, {"backend", nullptr}};
  const std::string text = serialize_job_progress(full);
  EXPECT_NE(text.find("\"fps\":null"), std::string::npos);
  EXPECT_NE(text.find("\"outputPath\":null,\"resourceUrl\":\"vexlo-media://x\",\"error\":null"), std::string::npos);
  EXPECT_NE(text.find("\"speech\":{\"stage\":\"queued\",\"backend\":null}"), std::string::npos);
}

TEST_F(Registry, SameMicrosecondTakesTheNextFreeId) {
  // With the clock stuck at 42, the first proxy gets 42 and the next two count up to 43 and 44.
  // The kind is part of the id, so the export does not collide and gets 42 again.
  state->set_clock_for_test([] { return std::uint64_t{42}; });
  const std::string base = "proxy-" + pid_text() + "-";
  EXPECT_EQ(add("proxy")->snapshot().job_id, base + "42");
  EXPECT_EQ(add("proxy")->snapshot().job_id, base + "43");
  EXPECT_EQ(add("proxy")->snapshot().job_id, base + "44");
  EXPECT_EQ(add("export")->snapshot().job_id, "export-" + pid_text() + "-42");
}

TEST_F(Registry, UpdatesClampCompletedAndDeriveCancellable) {
  struct Case {
    std::uint64_t total;
    const char* phase;
    double completed;
    double stored;
    bool cancellable;
  };
  // Stored progress is held between 0 and the total: -5 becomes 0 and 250 becomes 100. With a
  // total of 0 the upper limit is 1, so 3 is stored as 1. Cancellable follows from the phase
  // alone: "publishing" and the three end phases turn it off, while "cancelling" leaves it on.
  const Case cases[] = {
      {100, "running", -5, 0, true},     {100, "running", 250, 100, true},  {0, "running", 3, 1, true},
      {100, "validating", 50, 50, true}, {100, "publishing", 99, 99, false}, {100, "failed", 1, 1, false},
      {100, "completed", 100, 100, false}, {100, "cancelled", 0, 0, false}, {100, "cancelling", 0, 0, true},
      {100, "queued", 0, 0, true},
  };
  for (const Case& c : cases) {
    auto job = add("analysis", c.total);
    update_nle_job_progress(app, *job, c.phase, c.completed, std::nullopt);
    const JobProgress p = job->snapshot();
    EXPECT_EQ(p.phase, c.phase);
    EXPECT_EQ(p.completed, c.stored) << c.phase << " " << c.completed;
    EXPECT_EQ(p.cancellable, c.cancellable) << c.phase;
  }
}

TEST_F(Registry, EveryUpdatePublishesAndErrorsAreReplaced) {
  auto job = add("proxy");
  update_nle_job_progress(app, *job, "running", 10, std::nullopt);
  update_nle_job_progress(app, *job, "running", 20, std::nullopt);
  update_nle_job_progress(app, *job, "failed", 20, "disk full");
  const auto events = host.events();
  ASSERT_EQ(events.size(), 3u);
  // rfind with position 0 is a starts-with test. The host keeps each event as its name, a space
  // and the compact payload.
  EXPECT_EQ(events[0].rfind("nle-job-progress {", 0), 0u);
  EXPECT_NE(events[2].find("\"error\":\"disk full\""), std::string::npos);
  // The error is whatever the latest update passes, so nullopt here removes "disk full" instead of
  // leaving it in place.
  update_nle_job_progress(app, *job, "running", 0, std::nullopt);
  EXPECT_FALSE(job->snapshot().error.has_value());
}

// A failed job names what the person can act on beside its text, so the
// page picks its sentence from that and never from the words; a failure
// with no such cause leaves the key out, and a later update clears it.
TEST_F(Registry, AFailedJobNamesItsCauseBesideItsText) {
  // An empty `cause` means the record must not contain the key at all, not that it holds an empty
  // string.
  struct Case {
    Error error;
    std::string cause;
  };
  // The cause can come from two places: named outright when the error is made, as with "network",
  // or derived from the error's code, as kNoSpace gives "diskFull". The last error has neither.
  const std::vector<Case> cases = {
      {make_error("MODEL_DOWNLOAD_FAILED", "Download: Could not resolve host", NamedCause{"network"}), "network"},
      {make_error(io::kNoSpace, "No space left on device (os error 28)"), "diskFull"},
      {make_error("NLE_EXPORT_FAILED", "the encoder stopped"), ""},
  };
  for (const Case& c : cases) {
    auto job = add("proxy");
    vexlo::jobs::fail_nle_job(app, *job, 5, c.error);
    const std::string record = host.events().back();
    EXPECT_NE(record.find("\"phase\":\"failed\""), std::string::npos) << record;
    EXPECT_NE(record.find("\"error\":\"" + c.error.message + "\""), std::string::npos) << record;
    const std::string named = "\"errorCause\":\"" + c.cause + "\"";
    // Works in both directions: with a cause it looks for the exact key and value and expects a
    // match; without one it looks for the bare key and expects none.
    EXPECT_EQ(record.find(c.cause.empty() ? "\"errorCause\"" : named) != std::string::npos, !c.cause.empty()) << record;
    update_nle_job_progress(app, *job, "running", 0, std::nullopt);
    EXPECT_FALSE(job->snapshot().error_cause.has_value());
  }
}

TEST_F(Registry, AdvanceStartsRunningAndOnlyRises) {
  // Starting from "queued", 4 moves the job to "running" and sends one event, 2 is dropped, and 40
  // is stored as 10 and sends the second.
  auto job = add("export", 10);
  advance_nle_job_progress(app, *job, 4);
  advance_nle_job_progress(app, *job, 2);   // lower: no change, no event
  advance_nle_job_progress(app, *job, 40);  // clamped to the total
  EXPECT_EQ(job->snapshot().phase, "running");
  EXPECT_EQ(job->snapshot().completed, 10);
  EXPECT_EQ(host.events().size(), 2u);
  // The flag is set directly rather than through cancel_job, which would publish an event of its
  // own and upset the count.
  job->cancel_requested = true;
  advance_nle_job_progress(app, *job, 1);
  EXPECT_EQ(host.events().size(), 2u);
}

TEST_F(Registry, AdvanceEdges) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A first report of -2 still starts the job: it is stored as 0 and published. Values that are
  // not finite are ignored rather than clamped, so a lone NaN leaves the job queued, and infinity
  // after 4 leaves it at 4 instead of raising it to 10.
  const struct {
    double total;
    std::vector<double> reports;
    const char* phase;
    double completed;
    std::size_t events;
  } rows[] = {
      {10, {5, 3}, "running", 5, 1},
      {0, {7}, "running", 1, 1},
      {10, {-2}, "running", 0, 1},
      {10, {nan}, "queued", 0, 0},
      {10, {4, nan, inf, -inf}, "running", 4, 1},
  };
  for (const auto& row : rows) {
    auto job = add("export", row.total);
    // The host keeps the events of earlier rows too, so each row counts from where it began.
    const std::size_t before = host.events().size();
    for (double report : row.reports) advance_nle_job_progress(app, *job, report);
    EXPECT_EQ(job->snapshot().phase, row.phase) << row.total << " " << row.reports.size();
    EXPECT_EQ(job->snapshot().completed, row.completed);
    EXPECT_EQ(host.events().size() - before, row.events);
  }
}

TEST_F(Registry, LatePhaseRefusedOnceCancelRequested) {
  auto job = add("caption-model", 1000);
  // No App is passed here, unlike the other progress calls. The completed value is clamped in the
  // same way: 5000 is stored as the total, 1000.
  ASSERT_TRUE(enter_late_job_phase(*job, "validating", 5000).ok());
  EXPECT_EQ(job->snapshot().completed, 1000);
  ASSERT_TRUE(enter_late_job_phase(*job, "publishing", 10).ok());
  EXPECT_FALSE(job->snapshot().cancellable);
  job->cancel_requested = true;
  // The same call succeeded a moment ago; the cancel request alone turns it into an error. A
  // caller must therefore check the result before it goes on to publish.
  auto refused = enter_late_job_phase(*job, "publishing", 10);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "cancelled");
}

TEST_F(Registry, PruningRemovesTheOldestSettledJobsNotTheFirstKind) {
  std::vector<std::shared_ptr<BackgroundJob>> jobs;
  // The oldest settled job is a proxy; analysis ids sort before it.
  for (int i = 0; i < 50; ++i) jobs.push_back(add("proxy"));
  for (int i = 0; i < 50; ++i) jobs.push_back(add("analysis"));
  // These three must survive pruning, each for its own reason: the first is never updated and so
  // has not ended, while the other two end as "failed" but are held back by the fields set below.
  auto running = add("analysis");
  auto unconfirmed = add("audio-sync");
  auto with_child = add("export");
  for (auto& job : jobs) update_nle_job_progress(app, *job, "completed", 100, std::nullopt);
  for (auto* j : {unconfirmed.get(), with_child.get()}) update_nle_job_progress(app, *j, "failed", 0, "x");
  // A failed job with unconfirmed clean-up, or with a child process id other than 0, does not
  // count as settled, so the registry must keep it reachable.
  unconfirmed->cleanup_unconfirmed = true;
  with_child->child_pid = 123;
  // The ids are copied before pruning. `jobs` keeps the job objects alive afterwards, so it is the
  // lookup by id that shows whether the registry has let go of them.
  const std::string oldest = jobs.front()->snapshot().job_id;
  const std::string second = jobs[1]->snapshot().job_id;

  add("motion-render");  // 100 settled: the oldest goes
  EXPECT_FALSE(state->get_job(oldest).ok());
  EXPECT_EQ(state->get_job(oldest).error().message, "NLE job does not exist");
  EXPECT_TRUE(state->get_job(second).ok());
  EXPECT_TRUE(state->get_job(jobs[50]->snapshot().job_id).ok());  // the first analysis stays
  for (auto* j : {running.get(), unconfirmed.get(), with_child.get()})
    EXPECT_TRUE(state->get_job(j->snapshot().job_id).ok());

  // The motion-render job added above is still queued, so it does not add to the settled count.
  add("motion-render");  // 99 settled: nothing goes
  EXPECT_TRUE(state->get_job(second).ok());
}

TEST_F(Registry, FrozenJobsRefuseRegistrationAndAdmission) {
  auto& gate = *state->update_gate();
  {
    // The admission lasts until the end of this block. Once it is gone, the same freeze call
    // succeeds below.
    auto admission = state->acquire_nle_job_admission();
    ASSERT_TRUE(admission.ok());
    // A start in progress keeps the update from freezing the jobs.
    auto busy = gate.freeze_nle_jobs_for_update();
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(text_of_error(busy.error()), "NLE_UPDATE_JOBS_PREFLIGHT_BUSY");
  }
  auto freeze = gate.freeze_nle_jobs_for_update();
  ASSERT_TRUE(freeze.ok());
  auto refused = state->register_nle_job("analysis", 100, "ffmpeg-analysis");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "NLE_UPDATE_JOBS_FROZEN");
  EXPECT_EQ(state->acquire_nle_job_admission().error().code, "NLE_UPDATE_JOBS_FROZEN");
  // A refused registration must leave no half-made job behind.
  EXPECT_EQ(state->job_count(), 0u);
}

// Waits (without a time bound of its own) until `done` holds.
template <class F>
void wait_until(F done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST_F(Registry, KindPoolsMakeJobsWaitForAPlace) {
  struct Case {
    // The pool is chosen by the key and not by the job's kind: a tracking-model job takes a place
    // in the "analysis" pool. The holders listed fill their pool, which shows two places for
    // "analysis" and one each for "captions" and "export".
    std::vector<std::pair<const char*, const char*>> holders;  // kind, pool key
    std::pair<const char*, const char*> waiter;
  };
  const Case cases[] = {
      {{{"analysis", "analysis"}, {"tracking-model", "analysis"}}, {"analysis", "analysis"}},
      {{{"caption-model", "captions"}}, {"captions", "captions"}},
      {{{"export", "export"}}, {"export", "export"}},
  };
  for (const Case& c : cases) {
    // Each slot keeps its place until it is destroyed, so the vector is what keeps the pool full.
    std::vector<JobKindSlot> held;
    for (auto [kind, key] : c.holders) {
      auto job = add(kind);
      auto slot = acquire_job_kind_slot(app, *job, key);
      ASSERT_TRUE(slot.has_value());
      held.push_back(std::move(*slot));
    }
    auto waiter = add(c.waiter.first);
    // Atomic because the test reads it while the waiting thread may be writing it.
    std::atomic<bool> got{false};
    std::thread t([&] {
      auto slot = acquire_job_kind_slot(app, *waiter, c.waiter.second);
      got = slot.has_value();
    });
    // The waiter publishes itself as queued before it waits.
    wait_until([&] { return !host.events().empty() && host.events().back().find(waiter->snapshot().job_id) != std::string::npos; });
    EXPECT_FALSE(got.load());
    // Destroying one slot frees one place, which is enough to let the waiter through. Without this
    // the join below would never return.
    held.pop_back();
    t.join();
    EXPECT_TRUE(got.load()) << c.waiter.first;
  }
}

TEST_F(Registry, CancellingAQueuedJobEndsItsWaitAsCancelled) {
  auto first = add("proxy");
  auto slot = acquire_job_kind_slot(app, *first, "proxy");
  auto queued = add("proxy");
  std::optional<JobKindSlot> got;
  // `got` needs no lock: it is read only after the join.
  std::thread t([&] { got = acquire_job_kind_slot(app, *queued, "proxy"); });
  // Nothing orders this cancel against the thread's start. Whether it comes before the wait begins
  // or during it, the acquire must return without a slot even though `first` still holds its
  // place.
  ASSERT_TRUE(state->cancel_job(app, queued->snapshot().job_id).ok());
  t.join();
  EXPECT_FALSE(got.has_value());
  const JobProgress p = queued->snapshot();
  EXPECT_EQ(p.phase, "cancelled");
  EXPECT_EQ(p.completed, 0);
  EXPECT_FALSE(p.cancellable);
}

TEST_F(Registry, CancelLeavesFinishedJobsAndRejectsUnknownIds) {
  auto job = add("proxy");
  update_nle_job_progress(app, *job, "completed", 100, std::nullopt);
  const auto before = host.events().size();
  // Cancelling a job that has ended reports success but does nothing: no flag, no phase change, no
  // event.
  EXPECT_TRUE(state->cancel_job(app, job->snapshot().job_id).ok());
  EXPECT_EQ(job->snapshot().phase, "completed");
  EXPECT_FALSE(job->cancel_requested.load());
  EXPECT_EQ(host.events().size(), before);
  auto missing = state->cancel_job(app, "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "NLE job does not exist");

  auto live = add("export");
  // "publishing" turned cancellable off; the cancel below still takes effect, turns it back on
  // with "cancelling" and clears the old error.
  update_nle_job_progress(app, *live, "publishing", 1, "old");
  EXPECT_TRUE(state->cancel_job(app, live->snapshot().job_id).ok());
  EXPECT_TRUE(state->cancel_job(app, live->snapshot().job_id).ok());  // again: published again
  const JobProgress p = live->snapshot();
  EXPECT_EQ(p.phase, "cancelling");
  EXPECT_TRUE(p.cancellable);
  EXPECT_FALSE(p.error.has_value());
  EXPECT_TRUE(live->cancel_requested.load());
  // One event for the "publishing" update and one for each of the two cancels.
  EXPECT_EQ(host.events().size(), before + 3);
}

// The page is told of a job's state only once the job's log holds it: what
// the page then shows (or opens) is never behind the event. The log is also
// handed the records and the standard error of the job's children.
TEST_F(Registry, AJobsLogHoldsEachStateBeforeThePageIsTold) {
  // Notes how many events the host already holds at the moment the log is called, which makes the
  // order of log and event visible.
  struct SeenLog final : JobLog {
    explicit SeenLog(const testing::RecordingHost& host) : host(host) {}
    void record_publication(const JobProgress& progress, const json::Value&) override {
      seen.push_back(progress.phase + " after " + std::to_string(host.events().size()));
    }
    void write_record(std::string_view kind, const json::Value&) override { seen.push_back(std::string(kind)); }
    void log_child_line(std::string_view line) override { seen.push_back("line " + std::string(line)); }
    const testing::RecordingHost& host;
    std::vector<std::string> seen;
  };
  auto log = std::make_shared<SeenLog>(host);
  auto logged = state->register_nle_job("export", 100, "ffmpeg", log);
  ASSERT_TRUE(logged.ok());
  auto plain = add("proxy");
  update_nle_job_progress(app, **logged, "running", 1, std::nullopt);
  update_nle_job_progress(app, *plain, "running", 1, std::nullopt);
  (*logged)->write_log_record("process-start", json::Value::object());
  (*logged)->log_child_line("frame=1");
  // A job registered without a log accepts these calls and does nothing with them.
  plain->write_log_record("process-start", json::Value::object());
  plain->log_child_line("frame=1");
  update_nle_job_progress(app, **logged, "failed", 1, "encoder gone");
  // The first state is logged with 0 events sent. The two "running" updates then send one event
  // each, so "failed" is logged after 2. Had the events gone first, these would read 1 and 3.
  EXPECT_EQ(log->seen, (std::vector<std::string>{"running after 0", "process-start", "line frame=1", "failed after 2"}));
  EXPECT_EQ(plain->log(), nullptr);
}

// A page's cancel and the job's own end publish from two threads. The
// cancel's send is held (a slow delivery) after it copied "cancelling"; the
// job's "cancelled" must still be the last event the page gets.
TEST_F(Registry, ACancelRacingTheJobsEndIsNeverSentAfterIt) {
  auto job = add("proxy");
  update_nle_job_progress(app, *job, "running", 1, std::nullopt);
  std::promise<void> cancel_sending;
  // The hook runs before the host takes its lock, so the sleeping send does not block the host
  // itself. Keeping the two events in order is left to the code that publishes them.
  host.before_keeping = [&](const std::string& text) {
    // The hook sees every event, and a promise can be set only once; this lets just the single
    // "cancelling" send reach it.
    if (text.find("\"phase\":\"cancelling\"") == std::string::npos) return;
    cancel_sending.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  };
  std::thread canceller([&] { EXPECT_TRUE(state->cancel_job(app, job->snapshot().job_id).ok()); });
  // From here on the cancel is known to be in the middle of its send, so the update below really
  // competes with it.
  cancel_sending.get_future().wait();
  update_nle_job_progress(app, *job, "cancelled", 1, std::nullopt);
  canceller.join();
  // The hook refers to the local promise. It is cleared after the join, when no other thread can
  // be calling it.
  host.before_keeping = nullptr;
  const auto events = host.events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_NE(events[events.size() - 2].find("\"phase\":\"cancelling\""), std::string::npos);
  EXPECT_NE(events.back().find("\"phase\":\"cancelled\""), std::string::npos) << events.back();
}

}  // namespace
}  // namespace vexlo::nle

namespace vexlo::nle {

using vexlo::jobs::HeldInputs;
using vexlo::jobs::JobProgress;
using vexlo::jobs::start_job_thread;

namespace {

TEST_F(Registry, AJobWhoseThreadCannotStartEndsFailedNotQueued) {
  auto job = add("analysis");
  bool ran = false;
  // The last argument replaces the way the thread is made. It throws the std::system_error that
  // std::thread throws when the system has no thread to give, and start_job_thread must turn that
  // into an error and a failed job.
  Status refused = start_job_thread(app, job, {}, [&](HeldInputs) { ran = true; },
                                    [](std::function<void()>) -> std::thread {
                                      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
                                    });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "failed to spawn thread");
  EXPECT_FALSE(ran);
  const JobProgress p = job->snapshot();
  EXPECT_EQ(p.phase, "failed");
  EXPECT_EQ(p.error, "failed to spawn thread");
  // The job must count as settled, or pruning could never remove it.
  EXPECT_TRUE(job->settled());

  auto started = add("analysis");
  std::promise<void> done;
  // Without a launcher argument a real thread runs the body, which receives the inputs passed in,
  // here none.
  ASSERT_TRUE(start_job_thread(app, started, {}, [&](HeldInputs inputs) {
                EXPECT_TRUE(inputs.empty());
                done.set_value();
              }).ok());
  // The body uses `done` by reference, so the test must not return before the body has signalled.
  done.get_future().wait();
}

}  // namespace
}  // namespace vexlo::nle
