/*
 * Serves the page's requests to play, prepare or stop the preview sound and answers each with a
 * small JSON reply. A play request has its size, JSON shape and fields checked, and then the files
 * its document reads, before PreviewSound is called, so a request turned down by those checks
 * never reaches the sound. The reply to a started sound carries the moment it is heard, moved from
 * the steady clock to the wall clock.
 */
#include "vexlo/nle/export/run/preview_sound_commands.h"

#include <chrono>

#include "vexlo/nle/export/run/document_reads.h"
#include "vexlo/nle/export/run/preview_commands.h"
#include "vexlo/core/error_text.h"

namespace vexlo::nle::export_run {
namespace {

using Clock = std::chrono::steady_clock;

// A moment of our clock as the wall clock's milliseconds, which the page
// shares.
double wall_ms_of(Clock::time_point moment) {
  // The steady clock has no epoch the page could know, so the moment is carried over as its
  // distance from now: one 40 ms ahead becomes the present wall time plus 40 ms.
  const auto wall = std::chrono::system_clock::now() + (moment - Clock::now());
  return std::chrono::duration<double, std::milli>(wall.time_since_epoch()).count();
}

}  // namespace

Result<commands::Reply> play_preview_sound(PreviewSound& sound, const commands::Request& request,
                                           const media::MediaStates& media_states, std::string_view label) {
  const commands::RawBody* raw = request.raw();
  if (!raw) return commands::rejection("nle_preview_sound_play takes its request as bytes");
  // The size is checked before parsing, so an oversized body costs no parse.
  if (raw->bytes.size() > kPreviewRequestLimit) return commands::rejection("preview sound request is too large");
  auto parsed = json::parse_value(raw->bytes);
  if (!parsed.ok() || !parsed->is_object()) return commands::rejection("preview sound request is not a JSON object");
  const json::Value& v = *parsed;
  const json::Value document = v.value("document", json::Value()), sequence = v.value("sequenceId", json::Value()),
                    from = v.value("fromUs", json::Value());
  // The typed reads of sequenceId and fromUs further down rely on this check. A fromUs of -5 or
  // 1.5 is turned down, while 0 passes.
  if (!document.is_object() || !sequence.is_string() || !from.is_number_unsigned())
    return commands::rejection("preview sound request needs a document, a sequenceId and a whole fromUs");
  if (Status reads = check_document_reads(media_states, label, document); !reads.ok())
    return commands::rejection(text_of_error(reads.error()));
  const json::Value prepare_only = v.value("prepare", json::Value());
  const std::string& sequence_id = sequence.get_ref<const std::string&>();
  // A prepare that is absent or not a boolean counts as false, and the sound plays.
  if (prepare_only.is_boolean() && prepare_only.get<bool>()) {
    const Status prepared = sound.prepare(document, sequence_id, from.get<std::uint64_t>());
    if (!prepared.ok()) return commands::rejection(text_of_error(prepared.error()));
    return commands::Reply::json_text(R"({"playing":false,"prepared":true})");
  }
  const auto heard = sound.play(document, sequence_id, from.get<std::uint64_t>());
  if (!heard.ok()) return commands::rejection(text_of_error(heard.error()));
  json::Value reply{{"playing", true}, {"fromUs", from.get<std::uint64_t>()}, {"heardAtMs", wall_ms_of(*heard)}};
  return commands::Reply::json_text(json::to_compact(reply));
}

Result<commands::Reply> stop_preview_sound(PreviewSound& sound) {
  sound.stop();
  return commands::Reply::json_text(R"({"playing":false})");
}

}  // namespace vexlo::nle::export_run
