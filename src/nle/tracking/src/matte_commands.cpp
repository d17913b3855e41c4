// nle_tracking_matte_begin, nle_tracking_matte_write, nle_tracking_matte_abort,
// nle_tracking_matte_finish.
#include "tracking_command_parts.h"
#include "vexlo/nle/tracking/matte_sessions.h"
#include "vexlo/media/media_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::nle::tracking {
namespace {

using commands::Reply;

// The number returned is what the page must send back with each later write, abort or finish of
// this upload.
Result<std::uint64_t> matte_begin(const commands::Window& window, media::PackageMediaApprovals& approvals,
                            media::LocalMediaRegistry& registry, update_safety::UpdateSafety& safety,
                            const std::string& asset_id) {
  return begin_person_matte(MatteServices{approvals, registry, safety}, window.label, asset_id);
}

// The body is the chunk itself, so session and position travel as headers and the row below names
// no arguments. Without a raw body the bytes go on as null, which write_person_matte refuses
// before it looks at either header.
Status matte_write(const commands::Window& window, media::PackageMediaApprovals& approvals,
             media::LocalMediaRegistry& registry, update_safety::UpdateSafety& safety,
             const commands::Request& request) {
  const commands::RawBody* raw = request.raw();
  return write_person_matte(MatteServices{approvals, registry, safety}, window.label,
                            visible_header(raw, "x-vexlo-matte-session"), visible_header(raw, "x-vexlo-matte-position"),
                            raw ? &raw->bytes : nullptr);
}

// The window's label goes along with the number, so a window can end only its own upload; a number
// it does not own is answered as success.
Status matte_abort(const commands::Window& window, media::PackageMediaApprovals& approvals,
             media::LocalMediaRegistry& registry, update_safety::UpdateSafety& safety, std::uint64_t session) {
  return abort_person_matte(MatteServices{approvals, registry, safety}, window.label, session);
}

// finish_person_matte already returns finished JSON text, so it is moved into the reply without
// being parsed or quoted again.
Result<Reply> matte_finish(const commands::Window& window, media::PackageMediaApprovals& approvals,
                     media::LocalMediaRegistry& registry, update_safety::UpdateSafety& safety, std::uint64_t session) {
  VX_ASSIGN_OR_RETURN(std::string reply,
                      finish_person_matte(MatteServices{approvals, registry, safety}, window.label, session));
  return Reply::json_text(std::move(reply));
}

}  // namespace

void register_nle_tracking_matte_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states) {
  // The approvals, media registry and update safety that the handlers take come from these two
  // states. The names given to args stand for the handlers' last parameters, so a change to one
  // must be made in the other.
  auto rows = table.with(media_states, safety_states);
  using commands::Mode;
  using commands::args;
  rows.add("nle_tracking_matte_begin", Mode::Blocking, args("assetId"), &matte_begin).join_prefix(kTrackingWorkerPrefix);
  // Chunks of up to 32 MiB are written on the blocking pool, never on the
  // thread that draws the windows.
  rows.add("nle_tracking_matte_write", Mode::Blocking, args(), &matte_write).join_prefix(kTrackingWorkerPrefix);
  rows.add("nle_tracking_matte_abort", Mode::Main, args("session"), &matte_abort);
  rows.add("nle_tracking_matte_finish", Mode::Blocking, args("session"), &matte_finish)
      .join_prefix(kTrackingWorkerPrefix);
}

}  // namespace vexlo::nle::tracking
