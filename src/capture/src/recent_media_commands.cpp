// The recent list's and the output folders' rows of the command table.
#include <future>
#include <memory>
#include <system_error>

#include "vexlo/capture/capture_state.h"
#include "vexlo/image_codec/image_codec.h"
#include "vexlo/capture/recent_media_actions.h"
#include "vexlo/capture/screenshot_files.h"
#include "vexlo/commands/table.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/core/file_at.h"
#include "vexlo/core/localized.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/media_types.h"
#include "vexlo/platform/clipboard.h"
#include "vexlo/platform/desktop_files.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/settings/settings_files.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/capture/capture_states.h"
#include "vexlo/media/media_states.h"
#include "vexlo/settings/settings_states.h"

namespace vexlo::capture {
namespace {

namespace stdfs = std::filesystem;
using commands::App;
using commands::Mode;
using commands::Reply;
using commands::Window;
using settings::SettingsState;

// Passes an error on unchanged; otherwise the text, already JSON, becomes the reply.
Result<Reply> json_text(Result<std::string> text) {
  VX_TRY(text);
  return Reply::json_text(std::move(text).value());
}

// Both folder lookups take a new snapshot at each call, so a changed setting counts from the next
// command.
Result<stdfs::path> screenshot_folder(SettingsState& s) { return resolve_screenshot_directory(s.snapshot()); }
Result<stdfs::path> video_folder(SettingsState& s) { return settings::resolve_video_directory(s.snapshot().video); }

Result<std::string> folder_text(Result<stdfs::path> folder) {
  VX_TRY(folder);
  return media::path_text(folder->string());
}

// The folder is created before the desktop is asked to open it; if that fails, the error is
// returned and nothing is launched.
Status open_folder(Result<stdfs::path> folder) {
  VX_TRY(folder);
  VX_TRY(fs::create_dirs_and_open(*folder));
  return platform::open_with_default_app(*folder);
}

// Builds the list in a fixed order: resolve the folders, start a new epoch for this window's URLs,
// collect the entries under the cache's lock, then give images their URLs. A failure after the
// epoch has begun returns no list, though the earlier list's URLs are already gone.
Result<std::string> list_recent(App&, media::MediaStates& media_states, CaptureStates& capture_states, SettingsState& settings, const Window& window) {
  VX_ASSIGN_OR_RETURN(std::vector<stdfs::path> folders, resolve_recent_folders(settings.snapshot()));
  std::vector<stdfs::path> roots;
  for (const stdfs::path& folder : folders) {
    // canonical fails for a folder that does not exist; with the error code it is left out instead
    // of failing the whole list.
    std::error_code ec;
    stdfs::path canonical = stdfs::canonical(folder, ec);
    if (!ec) roots.push_back(std::move(canonical));
  }
  auto registry = media_states.media_registry;
  auto cache = capture_states.recent_thumbnails;
  // Tested before the epoch begins, so this error leaves the window's earlier URLs working.
  if (!registry || !cache) return make_error("RECENT_MEDIA_UNAVAILABLE", "the media registry is not available");
  // Every URL of this window's earlier list stops resolving here.
  VX_ASSIGN_OR_RETURN(media::MediaOwnerToken token, registry->begin_media_owner_epoch(window.label, kRecentOwnerKey));
  // Held until the function returns, so another listing waits here while this one scans and makes
  // its URLs.
  std::lock_guard lock(cache->mutex());
  VX_ASSIGN_OR_RETURN(std::vector<RecentMediaEntry> entries, collect_recent_media(roots, *cache));
  for (RecentMediaEntry& entry : entries) {
    if (entry.kind != RecentMediaKind::Image) continue;
    // An image whose URL cannot be made stays in the list without a new one.
    if (auto url = recent_media_url(*registry, token, roots, entry)) entry.resourceUrl = std::move(url).value();
  }
  return write_recent_media_entries_json(entries);
}

// Begins no media epoch and takes no cache lock, so asking for the revision leaves the URLs of the
// current list valid.
Result<std::string> recent_revision(SettingsState& settings) {
  VX_ASSIGN_OR_RETURN(std::vector<stdfs::path> folders, resolve_recent_folders(settings.snapshot()));
  VX_ASSIGN_OR_RETURN(RecentScreenshotsRevision revision, summarize_recent_media(folders));
  return write_recent_screenshots_revision_json(revision);
}

Status copy_recent(SettingsState& settings, const std::string& path) {
  VX_ASSIGN_OR_RETURN(stdfs::path image_path, resolve_recent_image_path(settings.snapshot(), path));
  // The read is bounded by the decoder's allocation limit, so an oversized file is refused before
  // decoding starts.
  VX_ASSIGN_OR_RETURN(std::string bytes, fs::read_file_bounded(image_path, kDecodeAllocationLimit));
  const auto format = recent_image_format(image_path);
  if (!format) return make_error("IMAGE", "the image format is not supported");
  VX_ASSIGN_OR_RETURN(RgbaImage image, decode_image_as(bytes, *format));
  return platform::set_clipboard_image(image.pixels.data(), image.width, image.height);
}

// The one value a drag's main-thread side sends back; destroyed unsent (the
// posted job dropped, the drag torn down) it reports the stop itself.
class DragOutcome {
 public:
  // Runs when the last shared holder lets go. Without it the waiting future would throw a
  // broken-promise error instead of returning a Status.
  ~DragOutcome() { send(make_error("DRAG_STOPPED", kDragStoppedText)); }
  void send(Status outcome) {
    // The first outcome wins. A second set_value on the same promise would throw, and the
    // destructor calls send even after a normal end.
    if (!sent_.exchange(true)) promise_.set_value(std::move(outcome));
  }
  // May be called once per object: a second get_future on the same promise throws.
  std::future<Status> receiver() { return promise_.get_future(); }

 private:
  std::promise<Status> promise_;
  std::atomic<bool> sent_{false};
};

// Hands the drag to the main loop and blocks until a DragOutcome delivers its end. The path is
// resolved first, so a refused one posts nothing.
Status drag_recent(App& app, SettingsState& settings, const std::string& path) {
  VX_ASSIGN_OR_RETURN(stdfs::path file, resolve_recent_media_path(settings.snapshot(), path));
  auto outcome = std::make_shared<DragOutcome>();
  // Taken before the post, because the move into the job leaves `outcome` null here.
  std::future<Status> result = outcome->receiver();
  // The job must own the outcome alone. If this function kept a reference, a dropped job would not
  // destroy the outcome, and result.get() below would wait forever.
  app.main_loop().post([outcome = std::move(outcome), file]() mutable {
    Status started = platform::drag_file_out(kDragSourceWindow, file, [outcome](Status ended) { outcome->send(ended); });
    // A drag that fails to start reports through the same outcome; if the callback has already
    // sent one, this send does nothing.
    if (!started.ok()) outcome->send(started);
  });
  // The reply waits for the drag's end, on the blocking pool; a loop that
  // ends first drops the job, which reports the stop.
  return result.get();
}

// The desktop's refusal is in its own words and language; the person reads
// one sentence in theirs, the log keeps the desktop's.
Status open_recent(SettingsState& settings, const stdfs::path& file) {
  Status opened = platform::open_with_default_app(file);
  if (opened.ok()) return opened;
  runtime::record_diagnostic_event("capture", "open-recent-failed",
                                   {{"code", opened.error().code}, {"error", opened.error().message}});
  static constexpr LocalizedText kNoApplication{
      "На компьютере нет программы, открывающей такие файлы: установите проигрыватель или просмотрщик и повторите.",
      "На комп’ютері немає програми, що відкриває такі файли: встановіть програвач або переглядач і повторіть.",
      "No program on this computer opens this kind of file: install a player or viewer for it and try again."};
  static constexpr LocalizedText kNotOpened{
      "Не удалось открыть файл: попробуйте ещё раз или откройте его из папки («Показать в папке»).",
      "Не вдалося відкрити файл: спробуйте ще раз або відкрийте його з теки («Показати в теці»).",
      "The file could not be opened: try again, or open it from its folder (Show in folder)."};
  // Only this code gets the advice to install a program; every other failure gets the general
  // sentence. The desktop's error code is returned unchanged in both cases.
  const bool no_application = opened.error().code == platform::kOpenNoApplication;
  return make_error(opened.error().code, std::string((no_application ? kNoApplication : kNotOpened).in(settings.language())));
}

// Resolves the path against the current settings before the action runs, so a path that does not
// resolve never reaches the desktop.
template <class Action>
Status on_recent_media(SettingsState& settings, const std::string& path, Action action) {
  VX_ASSIGN_OR_RETURN(stdfs::path file, resolve_recent_media_path(settings.snapshot(), path));
  return action(file);
}

}  // namespace

// Has to run before the recent list is asked for, which otherwise answers
// RECENT_MEDIA_UNAVAILABLE. Each call puts in a new, empty thumbnail cache.
void manage_quick_access_states(App&, CaptureStates& capture_states) {
  capture_states.recent_thumbnails = std::make_shared<RecentThumbnailCache>();
  // The capture record the program built already stays.
  if (!capture_states.capture) capture_states.capture = std::make_shared<CaptureState>();
}

void register_recent_media_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, media::MediaStates& media_states, CaptureStates& capture_states) {
  auto rows = table.with(settings_states, media_states, capture_states);
  using commands::args;
  rows.add("get_screenshot_directory", Mode::Main,
            [](SettingsState& s) { return folder_text(screenshot_folder(s)); });
  rows.add("get_video_directory", Mode::Main, [](SettingsState& s) { return folder_text(video_folder(s)); });
  // Starting the default application or asking the file manager waits on
  // another program (the launch, the session bus's answer), so these run on
  // the blocking pool; none waits for the program it started to end.
  rows.add("open_screenshot_directory", Mode::Blocking, [](SettingsState& s) { return open_folder(screenshot_folder(s)); });
  rows.add("open_video_directory", Mode::Blocking, [](SettingsState& s) { return open_folder(video_folder(s)); });
  rows.add("open_recent_media", Mode::Blocking, args("path"), [](SettingsState& s, const std::string& path) {
    // The inner lambda can hold `s` by reference because on_recent_media calls it before
    // returning.
    return on_recent_media(s, path, [&s](const stdfs::path& f) { return open_recent(s, f); });
  });
  rows.add("reveal_recent_media", Mode::Blocking, args("path"), [](SettingsState& s, const std::string& path) {
    return on_recent_media(s, path, [](const stdfs::path& f) { return platform::reveal_in_file_manager(f); });
  });
  // The window is passed along because the list's URLs belong to the label of the window that
  // asked.
  rows.add("get_recent_screenshots", Mode::Blocking, [](App& app, media::MediaStates& media_states, CaptureStates& capture_states, SettingsState& s, const Window& window) {
    return json_text(list_recent(app, media_states, capture_states, s, window));
  });
  rows.add("get_recent_screenshots_revision", Mode::Blocking,
            [](SettingsState& s) { return json_text(recent_revision(s)); });
  rows.add("copy_recent_image", Mode::Blocking, args("path"),
            [](SettingsState& s, const std::string& path) { return copy_recent(s, path); });
  // Must stay off the main thread: drag_recent waits for a job that the main loop runs, so waiting
  // on that loop's own thread would never end.
  rows.add("start_recent_media_drag", Mode::Blocking, args("path"),
            [](App& app, SettingsState& s, const std::string& path) { return drag_recent(app, s, path); });
}

}  // namespace vexlo::capture
