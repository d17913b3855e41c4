/*
 * Connects the editor's camera upload commands to one shared webcam section. Begin answers with a
 * session id and a byte count, writes add data, and finish or abort takes that id to close the
 * session. Each handler passes its work to a function on the section and turns a failure into a
 * rejection carrying the error's text. The setup function creates the section, stores it in the
 * webcam state and hands the same section to the package code, so that opening a project can see
 * which recordings are still in use.
 */
#include "vexlo/core/error_text.h"
#include "vexlo/nle/webcam/webcam_commands.h"

#include <string>

#include "vexlo/nle/packages/open_recovery.h"
#include "vexlo/nle/saving/register_commands.h"
#include "vexlo/nle/saving/window_owners.h"
#include "vexlo/nle/webcam/webcam_finish.h"
#include "vexlo/nle/webcam/webcam_section.h"
#include "vexlo/media/media_states.h"
#include "vexlo/nle/packages/packages_states.h"
#include "vexlo/nle/saving/saving_states.h"
#include "vexlo/nle/webcam/webcam_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::nle::webcam {

using vexlo::nle::packages::NlePackagesStates;
using vexlo::nle::packages::OwnedWebcamAdopter;
using vexlo::nle::saving::NleSavingServices;
using vexlo::nle::saving::NleSavingStates;
using vexlo::nle::saving::nle_saving_services;

namespace {

using commands::Mode;
using commands::rejection;

// In the record's member order: sessionId, bytesWritten.
Result<commands::Reply> progress_reply(const Result<WebcamAttachmentProgress>& progress) {
  if (!progress.ok()) return rejection(text_of_error(progress.error()));
  return commands::Reply::json_text(R"({"sessionId":)" + std::to_string(progress->session_id) + R"(,"bytesWritten":)" +
                                    std::to_string(progress->bytes_written) + "}");
}

// An absent body and an absent header both come back as nullopt. The value is copied, so it does
// not depend on the request's storage.
std::optional<std::string> header(const commands::RawBody* raw, const char* name) {
  if (!raw) return std::nullopt;
  const std::string* value = raw->header(name);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

}  // namespace

void register_nle_webcam_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states, NleWebcamStates& webcam_states) {
  auto rows = table.with(media_states, safety_states, saving_states, webcam_states);
  rows.add("nle_begin_webcam_attachment", Mode::Blocking, commands::args("projectPath"),
            [](WebcamSection& section, update_safety::UpdateSafety& safety,
               const std::string& project_path) -> Result<commands::Reply> {
              return progress_reply(begin_webcam_attachment(section, safety, project_path));
            });
  rows.add("nle_write_webcam_attachment", Mode::Blocking,
            [](WebcamSection& section, const commands::Request& request) -> Result<commands::Reply> {
              // The pointer is null when the request came without a raw body. The session,
              // position and bytes are then passed on as absent, and write_webcam_attachment
              // decides what to answer.
              const commands::RawBody* raw = request.raw();
              return progress_reply(write_webcam_attachment(section, header(raw, "x-vexlo-webcam-session"),
                                                            header(raw, "x-vexlo-webcam-position"),
                                                            raw ? &raw->bytes : nullptr));
            });
  // The finish remuxes and hashes up to 16 GiB: it runs on the blocking
  // pool, never on the thread that draws the windows.
  rows.add("nle_finish_webcam_attachment", Mode::Blocking, commands::args("sessionId"),
            [](commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NleSavingStates& saving_states, WebcamSection& section, std::uint64_t session_id) -> Result<commands::Reply> {
              // Built anew for each call and lent by pointer; the finish runs to its end inside
              // this handler, so the local outlives every use.
              const NleSavingServices saving = nle_saving_services(app, media_states, safety_states, saving_states);
              auto reply = finish_webcam_attachment(section, session_id, &saving);
              if (!reply.ok()) return rejection(text_of_error(reply.error()));
              // The finish already built the complete JSON text, so it is moved into the reply and
              // not encoded again.
              return commands::Reply::json_text(std::move(*reply));
            });
  rows.add("nle_abort_webcam_attachment", Mode::Blocking, commands::args("sessionId"),
            [](WebcamSection& section, std::uint64_t session_id) -> Status {
              if (Status done = abort_webcam_attachment(section, session_id); !done.ok())
                return rejection(text_of_error(done.error()));
              return {};
            });
}

std::shared_ptr<WebcamSection> manage_nle_webcam_states(commands::App&, NlePackagesStates& packages_states, NleWebcamStates& webcam_states) {
  auto section = std::make_shared<WebcamSection>();
  webcam_states.nle_webcam_section = section;
  // The adopter's closure holds its own shared reference, so the section lives as long as the
  // adopter does. The destinations in use are asked for at each adoption, not captured here: an
  // upload that began after setup is still left alone.
  packages_states.owned_webcam_adopter = std::make_shared<OwnedWebcamAdopter>(
      OwnedWebcamAdopter{[section](json::Value& document, const std::filesystem::path& package) {
        return adopt_owned_webcams(document, package, section->destinations_in_use());
      }});
  return section;
}

}  // namespace vexlo::nle::webcam
