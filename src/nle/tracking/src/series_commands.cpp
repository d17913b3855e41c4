// nle_tracking_list, nle_tracking_load, nle_tracking_store, nle_tracking_models,
// nle_tracking_model_bytes.
#include "tracking_command_parts.h"
#include "vexlo/jobs/asset_cache.h"
#include "vexlo/nle/tracking/model_catalogue.h"
#include "vexlo/nle/tracking/series_store.h"
#include "vexlo/nle/tracking/tracking_project.h"
#include "vexlo/media/media_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::nle::tracking {

using vexlo::jobs::validate_asset_cache_id;

namespace {

using commands::Reply;
using commands::rejection;

// An unsaved project is an error, but a saved one without a tracking folder gives an empty list,
// because the listing returns nothing when the folder cannot be opened.
Result<Reply> list_series(const commands::Window& window, media::PackageMediaApprovals& approvals) {
  VX_ASSIGN_OR_RETURN(auto root, require_saved_tracking_project(approvals, window.label));
  return Reply::json_text(tracking_series_list_json(list_tracking_series_files(root)));
}

// A series that does not exist succeeds with zero bytes, so the page has to tell an empty reply
// from a real series, which holds at least its frame and header.
Result<Reply> load_series(const commands::Window& window, media::PackageMediaApprovals& approvals,
                          const std::string& asset_id, const std::string& kind, bool header_only) {
  VX_ASSIGN_OR_RETURN(auto root, require_saved_tracking_project(approvals, window.label));
  VX_ASSIGN_OR_RETURN(auto path, parse_tracking_kind(root, asset_id, kind));
  VX_ASSIGN_OR_RETURN(auto bytes, load_tracking_series(path, header_only));
  return Reply::bytes(std::move(bytes));
}

// The checks of the request come first, headers before the body; the
// project is looked at only for a well-formed series. A JSON call carries
// no headers at all, so it is told what it lacks first.
Status store_series(const commands::Window& window, media::PackageMediaApprovals& approvals,
                    update_safety::UpdateSafety& safety, const commands::Request& request) {
  const commands::RawBody* raw = request.raw();
  if (!raw) return rejection("Tracking series must use raw IPC");
  // An absent header and one with a character outside tabs and visible ASCII both come back empty,
  // so the "Missing" text covers both cases.
  const auto asset = visible_header(raw, "x-vexlo-tracking-asset");
  if (!asset) return rejection("Missing x-vexlo-tracking-asset header");
  // parse_tracking_kind below checks the id and the kind again, but only after the project lookup
  // and with a tracking error. Checking here keeps the order of the answers and their form as
  // rejections.
  if (Status valid = validate_asset_cache_id(*asset); !valid.ok()) return rejection(valid.error().message);
  const auto kind = visible_header(raw, "x-vexlo-tracking-kind");
  if (!kind) return rejection("Missing x-vexlo-tracking-kind header");
  if (!is_tracking_kind(*kind)) return rejection(std::string(kTrackingKindInvalid));
  if (raw->bytes.size() > kTrackingSeriesLimit) return rejection("Tracking series exceeds 1 GiB");
  // Only the verdict counts, and the header length it returns is dropped. store_tracking_series
  // does not check the bytes itself and starts by making folders, so a malformed body has to be
  // stopped before it.
  VX_TRY(parse_tracking_series_header(raw->bytes));
  VX_ASSIGN_OR_RETURN(auto root, require_saved_tracking_project(approvals, window.label));
  VX_ASSIGN_OR_RETURN(auto path, parse_tracking_kind(root, *asset, *kind));
  VX_TRY(store_tracking_series(safety, root, path, raw->bytes));
  return ok_status();
}

Result<Reply> list_models() { return Reply::json_text(tracking_models_json()); }

// Needs no window and no saved project, unlike the series commands: the model id alone selects the
// bytes.
Result<Reply> model_bytes(const std::string& model_id) {
  VX_ASSIGN_OR_RETURN(auto bytes, read_tracking_model_bytes(model_id));
  return Reply::bytes(std::move(bytes));
}

}  // namespace

void register_nle_tracking_series_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states) {
  auto rows = table.with(media_states, safety_states);
  using commands::Mode;
  using commands::args;
  rows.add("nle_tracking_list", Mode::Blocking, args(), &list_series).join_prefix(kTrackingWorkerPrefix);
  // The argument names stand in the order of the handler's last parameters (asset_id, kind,
  // header_only), so the two lists must change together.
  rows.add("nle_tracking_load", Mode::Blocking, args("assetId", "kind", "headerOnly"), &load_series)
      .join_prefix(kTrackingWorkerPrefix);
  // Declares no arguments because the asset id and the kind come from headers and the series from
  // the raw body.
  rows.add("nle_tracking_store", Mode::Blocking, args(), &store_series).join_prefix(kTrackingWorkerPrefix);
  rows.add("nle_tracking_models", Mode::Blocking, args(), &list_models).join_prefix(kTrackingWorkerPrefix);
  rows.add("nle_tracking_model_bytes", Mode::Blocking, args("modelId"), &model_bytes)
      .join_prefix(kTrackingWorkerPrefix);
}

}  // namespace vexlo::nle::tracking
