#pragma once
// What the clip engine and the preview browser both do with a page: start a
// browser in a session folder, write the page's files and load them, and
// check that the page reports the size and rate the render asked for.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "html_engine.h"
#include "html_render.h"
#include "vexlo/nle/motion/motion_errors.h"

namespace vexlo::nle::motion::html_page {

using Clock = std::chrono::steady_clock;

Error err(MotionErrorKind kind, std::string message);
Error as_error(const Error& e);

// The root of the browsers' user data and pages: "motion-webview" in the
// program's data folder. Without that folder the render is refused, never
// moved to a shared temporary folder another user could have made first.
Result<std::filesystem::path> work_root();

// A browser in the session folder, started up to three times: a start-up
// that failed or timed out is tried again after 250 ms, then 500 ms, each
// time with fresh user data ("udf-<first>", then every `step` further, so
// that browsers side by side never share a folder). A missing browser, a
// stop and the third failure are returned as they are.
Result<std::unique_ptr<HtmlRenderSession>> open_session(const HtmlRenderPlan& plan,
                                                        const std::filesystem::path& session_folder,
                                                        std::uint32_t first, std::uint32_t step,
                                                        const StopCheck& stop);

// The page's files in a fresh render folder.
Result<bool> write_page(const HtmlRenderPlan& plan, const std::filesystem::path& render_folder);

// The page loaded with the request's script (and the frame count when
// `with_count`), checked against the plan.
Result<bool> load_page(HtmlRenderSession& session, const HtmlRenderPlan& plan,
                       const std::filesystem::path& render_folder, CaptureMode mode, bool with_count,
                       const StopCheck& stop);

// write_page, then load_page.
Result<bool> load_plan(HtmlRenderSession& session, const HtmlRenderPlan& plan,
                       const std::filesystem::path& render_folder, CaptureMode mode, bool with_count,
                       const StopCheck& stop);

}  // namespace vexlo::nle::motion::html_page
