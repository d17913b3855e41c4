// Starting a browser for a page, writing the page and loading it.
#include "html_page_load.h"

#include <cmath>
#include <thread>

#include "render_request.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/core/error_text.h"

namespace vexlo::nle::motion::html_page {
namespace {

// The page's own account of itself must match the request: its size
// exactly, its rate within a thousandth of a frame a second.
Result<bool> check_load(const TemplateLoadInfo& info, const HtmlRenderPlan& plan) {
  auto shown = [](const std::optional<double>& v) {
    return v ? "Some(" + json::format_f64(*v) + ")" : std::string("None");
  };
  // An absent width or height compares unequal to any number, so a page that does not report its
  // size is refused here, with "None" in the message.
  if (info.width != static_cast<double>(plan.width) || info.height != static_cast<double>(plan.height))
    return err(MotionErrorKind::Template, "template reports " + shown(info.width) + "x" + shown(info.height) +
                                              ", render requested " + std::to_string(plan.width) + "x" +
                                              std::to_string(plan.height));
  const double rate = static_cast<double>(plan.fps_numerator) / plan.fps_denominator;
  // The negated comparison also refuses NaN, which a plain "greater than 0.001" would let through.
  // For 30000/1001 a page may report 29.97, about 0.00003 off; for 24000/1001 a reported 23.98 is
  // about 0.004 off and fails.
  if (!info.fps || !(std::fabs(*info.fps - rate) <= 0.001)) {
    // A whole rate is printed without a fraction; the upper bound keeps the cast within range and
    // sends infinity to the other branch.
    const std::string requested = rate == std::floor(rate) && rate < 1e15
                                      ? std::to_string(static_cast<long long>(rate))
                                      : json::format_f64(rate);
    return err(MotionErrorKind::Template, "template reports fps " + shown(info.fps) + ", render requested " + requested);
  }
  return true;
}

}  // namespace

Error err(MotionErrorKind kind, std::string message) { return motion_error(kind, std::move(message)); }
// For errors leaving the module: the kind becomes the public code and the message its printed
// form. Inside, errors keep their kind, which the retries depend on.
Error as_error(const Error& e) {
  return make_error(std::string(motion_error_code(motion_error_kind(e))), printed_motion_error(e));
}

Result<std::filesystem::path> work_root() {
  auto local = local_app_data_dir();
  if (!local.ok()) return err(MotionErrorKind::Io, text_of_error(local.error()));
  return *local / "motion-webview";
}

Result<std::unique_ptr<HtmlRenderSession>> open_session(const HtmlRenderPlan& plan,
                                                        const std::filesystem::path& session_folder,
                                                        std::uint32_t first, std::uint32_t step,
                                                        const StopCheck& stop) {
  HtmlSessionOptions options;
  options.browser_program = plan.browser_program;
  options.width = plan.width;
  options.height = plan.height;
  options.op_timeout = plan.op_timeout;
  constexpr std::uint32_t kAttempts = 3;
  for (std::uint32_t attempt = 0;; ++attempt) {
    // With step 2, a browser with first 0 tries udf-0, udf-2 and udf-4, while its neighbour with
    // first 1 tries udf-1, udf-3 and udf-5.
    options.profile_folder = session_folder / ("udf-" + std::to_string(first + attempt * step));
    auto session = HtmlRenderSession::start(options, stop);
    if (session.ok()) return session;
    const MotionErrorKind kind = motion_error_kind(session.error());
    // Other kinds of failure return at once. A stop noticed here returns the start's own error,
    // whereas one during the wait below returns Cancelled.
    if ((kind != MotionErrorKind::WebviewStartup && kind != MotionErrorKind::Timeout) || attempt + 1 >= kAttempts ||
        stop())
      return session;
    const auto resume = Clock::now() + std::chrono::milliseconds(250 * (attempt + 1));
    // The wait is cut into 5 ms sleeps so that a stop does not have to sit out the whole pause.
    while (Clock::now() < resume) {
      if (stop()) return motion_error(MotionErrorKind::Cancelled, "");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

Result<bool> write_page(const HtmlRenderPlan& plan, const std::filesystem::path& render_folder) {
  std::error_code ec;
  // The session answers page requests from this folder, so files left from an earlier render must
  // not remain to be served.
  std::filesystem::remove_all(render_folder, ec);
  std::filesystem::create_directories(render_folder, ec);
  if (ec) return err(MotionErrorKind::Io, "create render folder " + render_folder.string() + ": " + ec.message());
  VX_TRY(write_render_folder(plan.assets, render_folder));
  return true;
}

Result<bool> load_page(HtmlRenderSession& session, const HtmlRenderPlan& plan,
                       const std::filesystem::path& render_folder, CaptureMode mode, bool with_count,
                       const StopCheck& stop) {
  const std::string script =
      build_injected_script(plan.assets.params_json, plan.width, plan.height, plan.fps_numerator, plan.fps_denominator,
                            with_count ? std::optional<std::uint32_t>(plan.frame_count) : std::nullopt);
  VX_ASSIGN_OR_RETURN(auto info, session.load(render_folder, script, mode, stop));
  // The check comes after the load, so on a mismatch the session already holds the page. The error
  // is of kind Template, for which the preview keeps its browser.
  return check_load(info, plan);
}

Result<bool> load_plan(HtmlRenderSession& session, const HtmlRenderPlan& plan,
                       const std::filesystem::path& render_folder, CaptureMode mode, bool with_count,
                       const StopCheck& stop) {
  VX_TRY(write_page(plan, render_folder));
  return load_page(session, plan, render_folder, mode, with_count, stop);
}

}  // namespace vexlo::nle::motion::html_page
