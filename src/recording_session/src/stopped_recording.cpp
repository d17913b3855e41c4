#include "vexlo/recording_session/stopped_recording.h"

#include <string_view>

#include "vexlo/platform/media_writer.h"
#include "vexlo/recording/recording_worker.h"

namespace vexlo::recording_session {

std::string recorded_time_text(std::uint64_t recorded_ms) {
  const std::uint64_t seconds = recorded_ms / 1000;
  auto two = [](std::uint64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  const std::uint64_t hours = seconds / 3600, minutes = seconds / 60 % 60;
  if (hours > 0) return std::to_string(hours) + ":" + two(minutes) + ":" + two(seconds % 60);
  return std::to_string(minutes) + ":" + two(seconds % 60);
}

std::optional<std::string> stopped_recording_notice(Language language, const Error& failure,
                                                    std::uint64_t recorded_ms) {
  // The file was kept when its publication is what stayed unconfirmed; the
  // writer then ended it on its last whole fragment.
  const bool kept = detail_of<recording::KeptPartialRecording>(failure) ||
                    failure.message.find("RECORDING_PUBLICATION_UNCONFIRMED: ") != std::string::npos;
  if (failure.code != platform::kMediaWriterDiskFull || !kept) return std::nullopt;
  static constexpr LocalizedText kDiskFull{"Диск заполнен: запись остановлена на {} и сохранена",
                                           "Диск заповнено: запис зупинено на {} і збережено",
                                           "The disk is full: the recording stopped at {} and was kept"};
  return format_localized(kDiskFull, language, recorded_time_text(recorded_ms));
}

std::string unconfirmed_cleanup_text(Language language) {
  static constexpr LocalizedText kText{
      "Очистка после записи не подтверждена. Перезапустите Vexlo, прежде чем начинать новую запись.",
      "Очищення після запису не підтверджено. Перезапустіть Vexlo, перш ніж починати новий запис.",
      "Recording cleanup was not confirmed. Restart Vexlo before starting another recording."};
  return std::string(kText.in(language));
}

std::optional<Error> unconfirmed_cleanup_refusal(RecordingSupervisorGate& gate, Language language) {
  if (!gate.restart_required()) return std::nullopt;
  return make_error(kRecordingRefused, unconfirmed_cleanup_text(language), RecordingRefusalNumber{1});
}

}  // namespace vexlo::recording_session
