// nle_motion_list_templates, nle_motion_choose_image, nle_motion_render_frame,
// nle_motion_render.
#include "vexlo/nle/motion/motion_commands.h"

#include <algorithm>

#include "vexlo/commands/table.h"
#include "vexlo/core/localized.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/motion/catalogue.h"
#include "vexlo/nle/motion/frame_preview.h"
#include "vexlo/nle/motion/image_check.h"
#include "vexlo/nle/motion/motion_errors.h"
#include "vexlo/nle/motion/render_job.h"
#include "vexlo/nle/packages/media_chooser.h"
#include "vexlo/platform/folder_dialog.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/nle/packages/packages_states.h"
#include "vexlo/settings/settings_states.h"
#include "vexlo/jobs/job_states.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/media_states.h"
#include "vexlo/media/window_reads.h"
#include "vexlo/nle/motion/motion_states.h"

namespace vexlo::nle::motion {

using vexlo::jobs::JobStates;
using vexlo::jobs::JobRegistry;
using vexlo::jobs::serialize_job_progress;
using vexlo::nle::packages::NlePackagesStates;

namespace {

using commands::Reply;

// The order here is also the order in which accepted_types returns its result.
constexpr std::string_view kImageTypes[] = {"png", "jpg", "jpeg", "webp"};
// The owner of the pictures the person chose for a template's images.
constexpr const char* kChosenImagesOwner = "motion-images";
constexpr LocalizedText kChooseImageTitle{"Выберите изображение", "Виберіть зображення", "Choose an image"};
constexpr LocalizedText kImageFilter{"Изображения", "Зображення", "Image"};

// The folder is looked up on each call, and a missing one is an error of its own, distinct from a
// folder that yields an empty list.
Result<Reply> list_templates() {
  const auto folder = motion::resolve_bundled_motion_templates_dir();
  if (!folder) return motion::motion_templates_missing();
  return Reply::json_text(motion::write_motion_template_list(motion::list_motion_templates(*folder)));
}

// The fixed list's types that `accept` names exactly; all four without it.
std::vector<std::string> accepted_types(const std::optional<std::vector<std::string>>& accept) {
  std::vector<std::string> out;
  // Walking the fixed list instead of accept drops unknown names, removes duplicates and fixes the
  // order: accept of webp, gif, png, png gives png, webp. An accept list that names none of the
  // four gives an empty result, which choose_image refuses.
  for (std::string_view type : kImageTypes)
    if (!accept || std::find(accept->begin(), accept->end(), type) != accept->end()) out.emplace_back(type);
  return out;
}

// The desktop's chooser, unless a managed stand-in answers (a run that shows
// no dialogs, a test).
std::optional<std::string> choose_one_image(commands::App& app, settings::SettingsStates& settings_states, NlePackagesStates& packages_states, const std::vector<std::string>& types) {
  std::vector<std::string> paths;
  if (auto stand_in = packages_states.nle_media_chooser) {
    paths = stand_in->choose(types, false);
  } else {
    auto settings_state = settings_states.settings;
    // Without a settings service the dialog still needs a language for its title and filter, so it
    // is resolved from "system".
    const Language language = settings_state ? settings_state->language() : resolve_interface_language("system");
    paths = platform::choose_open_files_and_wait(app.main_loop(), std::string(kChooseImageTitle.in(language)),
                                                 std::string(kImageFilter.in(language)),
                                                 types, false);
  }
  // No path means that nothing was chosen, which is a normal outcome and not an error. If several
  // come back, the first is used.
  if (paths.empty()) return std::nullopt;
  return paths.front();
}

// The picture the person chose is given to the window, so that a render
// or a preview frame of its page may read it (and none other).
Result<Reply> choose_image(commands::App& app, settings::SettingsStates& settings_states, media::MediaStates& media_states,
                           NlePackagesStates& packages_states, const commands::Window& window,
                           std::optional<std::vector<std::string>> accept) {
  // Filtered before any dialog opens, so a request that could accept no picture fails without
  // asking the person anything.
  const std::vector<std::string> types = accepted_types(accept);
  if (types.empty()) return motion::motion_params_error("no supported image type is accepted");
  // Also tested ahead of the dialog: without the registry a chosen picture could not be given to
  // the window, and the choice would be wasted.
  const auto registry = media_states.media_registry;
  if (!registry) return commands::rejection("MEDIA_REGISTRY_UNAVAILABLE");
  const std::optional<std::string> chosen = choose_one_image(app, settings_states, packages_states, types);
  // The page receives null when nothing was chosen, so it can tell that apart from a rejection.
  if (!chosen) return Reply::null();
  const json::Value constraints = {{"accept", types}};
  VX_ASSIGN_OR_RETURN(auto accepted, motion::check_motion_image_file("image", *chosen, constraints));
  // The check can succeed and still hold no value; that too is answered with null, and nothing is
  // admitted.
  if (!accepted) return Reply::null();
  // An existing owner for this window is used again, so a second choice joins the first under the
  // same owner. A new epoch is begun just when the lookup fails, and if that fails as well the
  // next line returns its error.
  auto owner = registry->current_media_owner(window.label, kChosenImagesOwner);
  if (!owner.ok()) owner = registry->begin_media_owner_epoch(window.label, kChosenImagesOwner);
  VX_TRY(owner);
  // Admission comes before the reply, so the page does not learn of a path that its window may not
  // read yet. The admitted path is the one the check returned, while the reply carries the path as
  // chosen.
  VX_TRY(registry->admit_media_file(*owner, accepted->path, media::MediaKind::Image));
  return Reply::json(json::Value(*chosen));
}

// A preview frame counts as a running editor job for the update: it holds
// a job admission until its reply is ready.
Result<Reply> render_frame(media::MediaStates& media_states, JobRegistry& state, const commands::Window& window,
                           motion::NleMotionFrameRequest request) {
  VX_TRY(state.acquire_nle_job_admission());
  const auto registry = media_states.media_registry;
  const auto folder = motion::resolve_bundled_motion_templates_dir();
  if (!folder) return motion::motion_templates_missing();
  // The window's page may name only pictures its window was given.
  const auto may_read = [&](const std::string& path) -> Status {
    // The registry is tested inside the callback and not up front, so its absence matters only
    // once a picture is asked about.
    if (!registry) return media::media_error("MEDIA_REGISTRY_UNAVAILABLE");
    return media::check_window_may_read(*registry, window.label, {path});
  };
  // may_read holds references to locals and parameters of this call, so it must not be kept beyond
  // it. The renderer gets the rule as a callback and needs to know neither the window nor the
  // registry.
  VX_ASSIGN_OR_RETURN(auto frame, motion::render_motion_frame(*folder, request, may_read));
  return Reply::json_text(motion::serialize_motion_frame_reply(frame));
}

Result<Reply> render(commands::App& app, media::MediaStates& media_states, JobStates& job_states, motion::MotionStates& motion_states, const commands::Window& window,
                     motion::NleMotionRenderRequest request) {
  // The reply describes the job as it was started; the label ties the job to the window that asked
  // for it.
  VX_ASSIGN_OR_RETURN(auto started,
                      motion::start_motion_render(app, media_states, job_states, motion_states, window.label, request));
  return Reply::json_text(serialize_job_progress(started));
}

}  // namespace

// Binds the shared states once for all four commands. The names given to commands::args are the
// keys of the request, so renaming one changes what a page has to send.
void register_nle_motion_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, media::MediaStates& media_states, JobStates& job_states, NlePackagesStates& packages_states, motion::MotionStates& motion_states) {
  auto rows = table.with(settings_states, media_states, job_states, packages_states, motion_states);
  rows.add("nle_motion_list_templates", commands::Mode::Blocking, commands::args(), &list_templates)
      .join_prefix("Caption preparation worker: ");
  // The handler takes accept as an optional, so a call may leave it out and is then offered all
  // four image types.
  rows.add("nle_motion_choose_image", commands::Mode::Blocking, commands::args("accept"), &choose_image);
  rows.add("nle_motion_render_frame", commands::Mode::Blocking, commands::args("request"), &render_frame)
      .join_prefix("Caption preparation worker: ");
  rows.add("nle_motion_render", commands::Mode::Blocking, commands::args("request"), &render)
      .join_prefix("Caption preparation worker: ");
}

}  // namespace vexlo::nle::motion
