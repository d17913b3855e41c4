#include "vexlo/nle/export/run/preview_sound_commands.h"

#include <chrono>
#include <cmath>

#include "vexlo/nle/export/run/document_reads.h"
#include "vexlo/nle/export/run/preview_commands.h"
#include "vexlo/core/error_text.h"

namespace vexlo::nle::export_run {
namespace {

using Clock = std::chrono::steady_clock;

// A page's time further from ours than this is not believed: the request
// is then taken as sent now.
constexpr double kLargestTransitMs = 2000;

// The moment of our clock at which the page's playhead was at `fromUs`. The
// page and the program share the wall clock, and the time the request took
// to reach us (with the document's reading) is taken off.
Clock::time_point anchor_of(const json::Value& sent, Clock::time_point received,
                            std::chrono::system_clock::time_point received_wall) {
  if (!sent.is_number()) return received;
  const double wall_ms =
      std::chrono::duration<double, std::milli>(received_wall.time_since_epoch()).count();
  const double transit = wall_ms - sent.get<double>();
  if (!std::isfinite(transit) || transit < 0 || transit > kLargestTransitMs) return received;
  return received - std::chrono::microseconds(static_cast<std::int64_t>(transit * 1000));
}

}  // namespace

Result<commands::Reply> play_preview_sound(PreviewSound& sound, const commands::Request& request,
                                           const media::MediaStates& media_states, std::string_view label) {
  const Clock::time_point received = Clock::now();
  const auto received_wall = std::chrono::system_clock::now();
  const commands::RawBody* raw = request.raw();
  if (!raw) return commands::rejection("nle_preview_sound_play takes its request as bytes");
  if (raw->bytes.size() > kPreviewRequestLimit) return commands::rejection("preview sound request is too large");
  auto parsed = json::parse_value(raw->bytes);
  if (!parsed.ok() || !parsed->is_object()) return commands::rejection("preview sound request is not a JSON object");
  const json::Value& v = *parsed;
  const json::Value document = v.value("document", json::Value()), sequence = v.value("sequenceId", json::Value()),
                    from = v.value("fromUs", json::Value());
  if (!document.is_object() || !sequence.is_string() || !from.is_number_unsigned())
    return commands::rejection("preview sound request needs a document, a sequenceId and a whole fromUs");
  if (Status reads = check_document_reads(media_states, label, document); !reads.ok())
    return commands::rejection(text_of_error(reads.error()));
  const Status played = sound.play(document, sequence.get_ref<const std::string&>(), from.get<std::uint64_t>(),
                                   anchor_of(v.value("sentAtMs", json::Value()), received, received_wall));
  if (!played.ok()) return commands::rejection(text_of_error(played.error()));
  return commands::Reply::json_text(R"({"playing":true})");
}

Result<commands::Reply> stop_preview_sound(PreviewSound& sound) {
  sound.stop();
  return commands::Reply::json_text(R"({"playing":false})");
}

}  // namespace vexlo::nle::export_run
