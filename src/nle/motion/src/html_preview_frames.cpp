// The preview frames of HTML templates: one thread keeps one warm browser
// between requests, loads new content into it anew and starts another for a
// new size; a request that waits too long is told so.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "html_engine.h"
#include "html_page_load.h"
#include "vexlo/nle/motion/motion_errors.h"
#include "vexlo/nle/motion/motion_worker.h"
#include "vexlo/nle/motion/session_folder.h"

namespace vexlo::nle::motion {
namespace {

using namespace html_page;

// How long a preview request still listens once it told the renderer to stop.
constexpr std::chrono::seconds kFrameGrace{5};

// The preview renderer: one thread owns the warm browser (it dies with the
// thread that started it) and serves the requests in turn; an idle minute
// lets the browser go.
class FrameWorker {
 public:
  FrameWorker()
      : thread_("vexlo-motion-frames",
                {std::chrono::seconds(60), [this] { drop_warm(); }, [this] { drop_warm(); }, "frame renderer"}) {}

  Status run(std::function<void()> job) { return thread_.run(std::move(job)); }

  // Touched only on the worker's thread.
  struct Warm {
    std::unique_ptr<MotionSessionFolder> folder;  // the browser's user data and the pages
    std::unique_ptr<HtmlRenderSession> session;
    std::string hash;
    std::uint32_t width = 0, height = 0;
    std::chrono::milliseconds op_timeout{0};
    std::filesystem::path site;  // the page folder loaded
  } warm;

  // The warm browser goes, with its folders (on the worker's thread).
  void drop_warm() {
    warm.session.reset();  // the browser ends before its folders go
    warm = Warm{};
  }

 private:
  MotionWorker thread_;  // last: it goes first, while the warm state is still there
};

FrameWorker& frame_worker() {
  static FrameWorker worker;
  return worker;
}

Result<HtmlFrame> render_with_warm(FrameWorker& worker, const HtmlRenderPlan& plan, std::uint32_t index,
                                   const StopCheck& stop) {
  FrameWorker::Warm& warm = worker.warm;
  bool reused = true;
  if (!warm.session || warm.width != plan.width || warm.height != plan.height || warm.op_timeout != plan.op_timeout) {
    worker.drop_warm();
    VX_ASSIGN_OR_RETURN(auto root, work_root());
    VX_ASSIGN_OR_RETURN(auto folder, MotionSessionFolder::open(root / "frames"));
    warm.folder = std::move(folder);
    auto session = open_session(plan, warm.folder->path(), 0, 1, stop);
    if (!session.ok()) {
      worker.drop_warm();
      return session.error();
    }
    warm.session = std::move(*session);
    warm.width = plan.width;
    warm.height = plan.height;
    warm.op_timeout = plan.op_timeout;
  }
  if (warm.hash != plan.render_hash) {
    reused = false;
    warm.hash.clear();
    // Each load gets a folder of its own, and the last one is removed.
    auto site = warm.folder->create_render_folder();
    VX_TRY(site);
    auto loaded = load_plan(*warm.session, plan, *site, plan.capture_mode, false, stop);
    if (!warm.site.empty()) remove_render_folder(warm.site);
    warm.site = *site;
    if (!loaded.ok()) {
      if (motion_error_kind(loaded.error()) != MotionErrorKind::Template) worker.drop_warm();
      return loaded.error();
    }
    warm.hash = plan.render_hash;
  }
  // A frame past the clip's end is the request's fault: the warm page stays.
  if (index >= plan.frame_count)
    return err(MotionErrorKind::InvalidRequest,
               "frame " + std::to_string(index) + " is outside 0.." + std::to_string(plan.frame_count));
  auto png = warm.session->frame(index, stop);
  if (!png.ok()) {
    worker.drop_warm();
    return png.error();
  }
  return HtmlFrame{std::move(*png), warm.session->capture() == CaptureMode::DrawElement, reused,
                   warm.session->browser_pid(), warm.folder->path()};
}

// A warm browser that went away while idle (killed, crashed) is started
// anew for the request that finds it gone, rather than failing it.
Result<HtmlFrame> render_on_worker(FrameWorker& worker, const HtmlRenderPlan& plan, std::uint32_t index,
                                   const StopCheck& stop) {
  const bool was_warm = worker.warm.session != nullptr;
  auto frame = render_with_warm(worker, plan, index, stop);
  if (frame.ok() || !was_warm || worker.warm.session || motion_error_kind(frame.error()) != MotionErrorKind::Webview ||
      stop())
    return frame;
  return render_with_warm(worker, plan, index, stop);
}

// One preview request's meeting point with the renderer thread: the answer,
// or word that the thread gave the request up without one.
struct FrameReply {
  std::mutex mu;
  std::condition_variable done;
  std::optional<Result<HtmlFrame>> result;
  bool abandoned = false;
  std::atomic<bool> stop{false};
};

enum class Attempt { Answered, Abandoned, TimedOut };

Attempt attempt_frame(FrameWorker& worker, const std::shared_ptr<const HtmlRenderPlan>& plan, std::uint32_t index,
                      const std::shared_ptr<FrameReply>& reply, Status& queued) {
  queued = worker.run([reply, plan, index, &worker] {
    const StopCheck stop = [reply] { return reply->stop.load(); };
    std::optional<Result<HtmlFrame>> result;
    try {
      result = reply->stop ? Result<HtmlFrame>(motion_error(MotionErrorKind::Cancelled, ""))
                           : render_on_worker(worker, *plan, index, stop);
    } catch (...) {
      worker.drop_warm();  // what the renderer held is no longer to be trusted
    }
    std::lock_guard lock(reply->mu);
    reply->abandoned = !result.has_value();
    reply->result = std::move(result);
    reply->done.notify_all();
  });
  if (!queued.ok()) return Attempt::Abandoned;
  std::unique_lock lock(reply->mu);
  const auto answered = [&] { return reply->result.has_value() || reply->abandoned; };
  if (reply->done.wait_for(lock, plan->frame_wait, answered)) return reply->result ? Attempt::Answered : Attempt::Abandoned;
  // Past the limit the renderer is told to stop; whatever it still sends
  // within the grace is too late to be used.
  reply->stop = true;
  reply->done.wait_for(lock, kFrameGrace, answered);
  return Attempt::TimedOut;
}


}  // namespace

Result<HtmlFrame> render_html_frame(const HtmlRenderPlan& plan, std::uint32_t index) {
  auto shared_plan = std::make_shared<const HtmlRenderPlan>(plan);
  FrameWorker& worker = frame_worker();
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto reply = std::make_shared<FrameReply>();
    Status queued = ok_status();
    const Attempt outcome = attempt_frame(worker, shared_plan, index, reply, queued);
    VX_TRY(queued);
    if (outcome == Attempt::TimedOut)
      return make_error("MOTION_TIMEOUT", "MOTION_TIMEOUT: the frame was not rendered in time");
    if (outcome == Attempt::Answered) {
      std::lock_guard lock(reply->mu);
      if (!reply->result->ok()) return as_error(reply->result->error());
      return std::move(**reply->result);
    }
  }
  return make_error("MOTION_WEBVIEW", "MOTION_WEBVIEW: frame renderer is unavailable");
}


}  // namespace vexlo::nle::motion
