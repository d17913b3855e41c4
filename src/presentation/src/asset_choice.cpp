// The presentation editor's file choice: one open chooser with the kind's
// title and filter, under an update lease from before it opens until the
// chosen file is admitted for the window and granted to the project. The
// page's media owner must be the same after the chooser as before it.
//
// A refused admission leaves nothing behind (a failed grant renews the
// window's epoch, so no URL outlives it): its own code is the answer and
// the lease completes. Only a completion that cannot be confirmed keeps the
// lease registered.
#include <algorithm>
#include <cctype>

#include "vexlo/core/localized.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/presentation_assets.h"
#include "vexlo/presentation/project_commands.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/media/media_states.h"
#include "vexlo/presentation/presentation_states.h"
#include "vexlo/settings/settings_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::presentation {
namespace {

namespace us = update_safety;
using commands::App;
using commands::Reply;
using commands::Window;

// One row per kind the page may ask for; `kind` is matched exactly, case included. The views refer
// to string literals, so they stay valid for the whole run.
struct AssetKind {
  std::string_view kind;
  LocalizedText title;
  std::string_view filter;
  // Lower case and without the dot, handed to the chooser as they stand.
  std::vector<std::string> extensions;
};

// Built once on the first call and kept until exit, so an iterator into it stays usable while the
// chooser blocks.
const std::vector<AssetKind>& asset_kinds() {
  static const std::vector<AssetKind> kinds = {
      {"background", {"Фон презентации", "Тло презентації", "Presentation background"}, "Images and video",
       {"png", "jpg", "jpeg", "webp", "bmp", "mp4", "webm", "mov", "mkv"}},
      {"background_image", {"Изображение для фона", "Зображення для тла", "Background image"}, "Images",
       {"png", "jpg", "jpeg", "webp", "bmp"}},
      {"background_video", {"Видео для фона", "Відео для тла", "Background video"}, "Video",
       {"mp4", "webm", "mov", "mkv"}},
      {"webcam", {"Видео веб-камеры", "Відео вебкамери", "Webcam video"}, "Video", {"mp4", "webm", "mov", "mkv"}},
      {"captions", {"Субтитры", "Субтитри", "Captions"}, "Captions", {"srt", "vtt"}},
      {"caption_model", {"Модель субтитров", "Модель субтитрів", "Caption model"}, "Whisper models", {"bin", "ggml"}},
  };
  return kinds;
}

Error refused(std::string text) { return commands::rejection(std::move(text)); }

// The `resourceUrl` key is written even without a URL: a caption model at "/m/a.bin" gives
// {"path":"/m/a.bin","resourceUrl":null}.
std::string choice_json(const std::string& path, const std::optional<std::string>& url) {
  json::Writer w;
  w.begin_object().member("path", path).key("resourceUrl");
  if (url) w.string(*url);
  else w.null();
  return w.end_object().take();
}

// A background chosen from images and videos is admitted as what its
// extension says.
std::string admitted_kind(std::string_view kind, const std::string& path) {
  // Only "background" needs resolving. "/a/Clip.MP4" yields "MP4", lowered to "mp4", hence
  // "background_video"; "/a/pic.png" or a name with no dot becomes "background_image".
  if (kind != "background") return std::string(kind);
  const auto dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  // std::tolower is undefined for negative values other than EOF, which a plain char of a UTF-8
  // name can hold, hence the cast to unsigned char.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "mp4" || ext == "webm" || ext == "mov" || ext == "mkv" ? "background_video" : "background_image";
}

}  // namespace

Result<Reply> choose_presentation_asset(App& app, settings::SettingsStates& settings_states, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, PresentationStates& presentation_states, const Window& window, const std::string& kind) {
  const auto& kinds = asset_kinds();
  const auto found = std::find_if(kinds.begin(), kinds.end(), [&](const AssetKind& k) { return k.kind == kind; });
  if (found == kinds.end()) return refused("unsupported presentation asset kind");
  auto settings_state = settings_states.settings;
  const Language language = settings_state ? settings_state->language() : Language::Russian;

  // Looked up once, before the chooser opens: the grant goes to this project even if a newer one
  // appears while the user is choosing.
  VX_ASSIGN_OR_RETURN(std::optional<std::filesystem::path> project, latest_presentation_project_entry(app, settings_states, media_states));
  if (!project) return refused("PRESENTATION_PROJECT_UNAVAILABLE");
  auto key = media::presentation_project_key(project->string());
  if (!key.ok()) return refused("PRESENTATION_PROJECT_UNAVAILABLE");
  auto registry = media_states.media_registry;
  if (!registry) return refused("MEDIA_OWNER_UNAVAILABLE");
  // Kept for comparison after the chooser closes.
  auto owner = registry->current_media_owner(window.label, *key);
  if (!owner.ok()) return refused(owner.error().code);
  auto safety = safety_states.update_safety;
  auto chooser = presentation_states.presentation_asset_chooser;
  // `!*chooser` catches an empty std::function, whose call would throw. Refusals up to here need
  // no cleanup, since no lease has been taken yet.
  if (!safety || !chooser || !*chooser) return refused("EDITOR_ASSET_NotConfigured");
  auto begun = safety->begin_update_lease(us::TaskKind::Sidecar, "Native editor asset chooser/import");
  if (!begun.ok()) return refused(us::error_code_text("EDITOR_ASSET_", begun.error()));
  us::UpdateLease lease = std::move(begun).value();
  // A lease that could not start is released rather than completed; the result of the release is
  // dropped so that the start error is the one reported.
  if (auto started = us::run_under_update_lease(lease); !started.ok()) {
    (void)us::release_update_lease(std::move(lease));
    return refused(us::error_code_text("EDITOR_ASSET_", started.error()));
  }

  const std::optional<std::string> chosen =
      (*chooser)(std::string(found->title.in(language)), std::string(found->filter), found->extensions);
  // Three outcomes share this value: an error is a refusal, an empty optional a cancelled chooser,
  // and a text the finished reply.
  Result<std::optional<std::string>> outcome = std::optional<std::string>();
  if (chosen) {
    // The steps run inside a lambda so that their early returns, the macro's included, leave only
    // the lambda; a plain return here would skip completing the lease below.
    outcome = [&]() -> Result<std::optional<std::string>> {
      VX_ASSIGN_OR_RETURN(media::MediaOwnerToken now, registry->current_media_owner(window.label, *key));
      // A page replaced while the chooser was open must not receive the file picked for its
      // predecessor.
      if (now != *owner) return refused("MEDIA_OWNER_REVOKED");
      // The model is answered by path alone, with no admission and no URL.
      if (kind == "caption_model") return std::optional<std::string>(choice_json(*chosen, std::nullopt));
      auto store = media::resolve_local_media_grants_dir();
      if (!store.ok()) return refused(store.error().code);
      auto admitted = media::admit_presentation_media(*registry, *owner, project->string(), *store, *chosen,
                                                      admitted_kind(kind, *chosen));
      if (!admitted.ok()) return refused(admitted.error().code);
      return std::optional<std::string>(choice_json(*chosen, admitted->url));
    }();
  }
  // True for a cancel and for a refusal alike; a caption model counts as a result although nothing
  // was admitted.
  const bool nothing = !outcome.ok() || !*outcome;
  // Completed before the outcome is looked at, so a failed completion replaces even a successful
  // choice as the answer.
  if (auto completed = us::complete_update_lease(std::move(lease), nothing); !completed.ok())
    return refused(us::error_code_text("EDITOR_ASSET_", completed.error()));
  VX_TRY(outcome);
  if (!*outcome) return Reply::null();
  return Reply::json_text(std::move(**outcome));
}

}  // namespace vexlo::presentation
