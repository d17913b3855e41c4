/*
 * Takes files dropped on the editor window through admission, grant and the event sent to the
 * page, one drop at a time. The handler claims the busy flag, takes an update lease and admits the
 * files itself, then passes the lease and the admission result to a task started on the
 * deliveries. That task grants the files, emits the event, ends the lease and clears the flag.
 */
#include "vexlo/media/native_media_drop.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "vexlo/media/grant_store.h"
#include "vexlo/media/package_admission.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/media/media_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::media {
namespace {

namespace us = update_safety;

void log_refused(std::string_view step, const Error& error) {
  runtime::record_diagnostic_event("media", "native_drop_refused", {{"step", step}, {"code", error.code}});
}

// Grants and announces a prepared drop. Nothing to admit is a success that
// did nothing; a refusal or a step that failed is a failure.
Status grant_and_announce(commands::App& app, MediaStates& media_states,
                          Result<std::optional<PendingMediaAdmission>> prepared, const std::string& label, double x,
                          double y) {
  if (!prepared.ok()) {
    log_refused("admission", prepared.error());
    return std::move(prepared).error();
  }
  // An empty optional means the event was not a drop.
  if (!*prepared) return {};
  auto approvals = media_states.package_approvals;
  auto registry = media_states.media_registry;
  if (!approvals || !registry) return media_error("MEDIA_DROP_STATE_UNAVAILABLE");
  auto store = resolve_local_media_grants_dir();
  if (!store.ok()) {
    log_refused("grant store", store.error());
    return std::move(store).error();
  }
  auto media = commit_media_admission(*approvals, &*store, *registry, std::move(**prepared));
  if (!media.ok()) {
    log_refused("grant", media.error());
    return std::move(media).error();
  }
  // The window may have closed since the drop: the files are granted but
  // the page never hears of them, which is no delivery.
  const auto labels = app.host().window_labels();
  if (std::find(labels.begin(), labels.end(), label) == labels.end()) {
    Error unavailable = media_error("MEDIA_DROP_EVENT_UNAVAILABLE");
    log_refused("event", unavailable);
    return unavailable;
  }
  json::Value payload = json::Value::object();
  payload["resources"] = admitted_media_json(*media);
  payload["x"] = x;
  payload["y"] = y;
  app.emit_to(label, kAdmittedMediaDropEvent, payload);
  return {};
}

// Every path ends the lease and frees the next drop. A failed drop is
// abandoned, not completed: update safety must not count it as finished.
void deliver(commands::App& app, MediaStates& media_states, NativeMediaDrops& drops, us::UpdateLease lease,
             Result<std::optional<PendingMediaAdmission>> prepared, std::string label, double x, double y) {
  // The status alone decides how the lease ends. On failure it is moved into a local that dies at
  // the end of the branch, before the flag below is cleared.
  if (grant_and_announce(app, media_states, std::move(prepared), label, x, y).ok())
    (void)us::complete_update_lease(std::move(lease), false);
  else
    us::UpdateLease abandoned = std::move(lease);
  // Cleared last, so the next drop cannot start while this one still holds its lease. The release
  // store pairs with the exchange in handle_native_media_drop, which then sees what this drop
  // wrote.
  drops.busy.store(false, std::memory_order_release);
}

}  // namespace

// Refusals up to the lease return silently. Once the flag is won, a return that does not clear it
// would shut out later drops.
void handle_native_media_drop(commands::App& app, MediaStates& media, update_safety::UpdateSafetyStates& safeties,
                              platform::FileDrop drop) {
  if (drop.window_label != "nle-editor") return;
  auto drops = media.native_media_drops;
  auto safety = safeties.update_safety;
  auto approvals = media.package_approvals;
  auto registry = media.media_registry;
  if (!drops || !safety || !approvals || !registry) return;
  bool idle = false;
  // A drop that arrives while another is under way is discarded, not queued.
  if (!drops->busy.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) return;
  auto begun = safety->begin_update_lease(us::TaskKind::Sidecar, kMediaDropLeaseLabel);
  if (!begun.ok()) {
    drops->busy.store(false, std::memory_order_release);
    return;
  }
  // Shared so that the task can carry the lease and this function can still end it when the task
  // does not start.
  auto lease = std::make_shared<us::UpdateLease>(std::move(begun).value());
  if (!us::run_under_update_lease(*lease).ok()) {
    (void)us::release_update_lease(std::move(*lease));
    drops->busy.store(false, std::memory_order_release);
    return;
  }
  NativeDragDropEvent event;
  event.kind = NativeDragDropEvent::Kind::Drop;
  event.paths = std::move(drop.paths);
  // A refusal is not examined here; it travels inside the result, and grant_and_announce logs it.
  auto prepared = std::make_shared<Result<std::optional<PendingMediaAdmission>>>(
      admit_native_media_drop(*approvals, *registry, drop.window_label, event));
  // The task gets plain pointers, which keep nothing alive: the app, the media states and the
  // drops record must outlast it.
  commands::App* handle = &app;
  MediaStates* records = &media;
  NativeMediaDrops* state = drops.get();
  Status started = drops->deliveries.start([handle, records, state, lease, prepared, label = drop.window_label,
                                            x = drop.x, y = drop.y] {
    deliver(*handle, *records, *state, std::move(*lease), std::move(*prepared), label, x, y);
  });
  // With no task to call deliver, the lease and the flag are settled here instead.
  if (!started.ok()) {
    (void)us::complete_update_lease(std::move(*lease), true);
    drops->busy.store(false, std::memory_order_release);
  }
}

void end_native_media_drops(MediaStates& media) {
  if (auto drops = media.native_media_drops) drops->deliveries.close();
}

}  // namespace vexlo::media
