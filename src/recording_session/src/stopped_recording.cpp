/*
 * Words the messages a person sees when a recording could not start, stopped on a full disk, or
 * left its clean-up unconfirmed. The choice rests on the error's code together with its attached
 * detail or message text, and an empty result means there is no special sentence, in which case
 * the supervisor shows the error's own text. The restart sentence is kept in one function, so the
 * refusal before a start and the notice after a stop read the same.
 */
#include "vexlo/recording_session/stopped_recording.h"

#include <string_view>

#include "vexlo/platform/media_writer.h"
#include "vexlo/recording/disk_space.h"
#include "vexlo/recording/recording_worker.h"

namespace vexlo::recording_session {

// Part seconds are dropped and hours appear only when there are some: 65,000 ms gives 1:05, and
// 3,725,900 ms gives 3725 s, so 1:02:05.
std::string recorded_time_text(std::uint64_t recorded_ms) {
  const std::uint64_t seconds = recorded_ms / 1000;
  auto two = [](std::uint64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  const std::uint64_t hours = seconds / 3600, minutes = seconds / 60 % 60;
  if (hours > 0) return std::to_string(hours) + ":" + two(minutes) + ":" + two(seconds % 60);
  return std::to_string(minutes) + ":" + two(seconds % 60);
}

namespace {

// A recording refused before it began for want of room: the figures in
// megabytes of a million bytes, as the guard's own text gives them.
std::optional<std::string> too_little_room_notice(Language language, const Error& failure) {
  const auto* shortfall = detail_of<recording::DiskSpaceShortfall>(failure);
  // The code and the detail must both match; the figures below are read through the detail
  // pointer.
  if (failure.code != recording::kDiskSpaceError || !shortfall) return std::nullopt;
  static constexpr LocalizedText kTooLittle{
      "Недостаточно места на диске, чтобы начать запись (свободно {} МБ, нужно {} МБ): освободите место и повторите.",
      "Недостатньо місця на диску, щоб почати запис (вільно {} МБ, потрібно {} МБ): звільніть місце й повторіть.",
      "There is not enough free disk space to start recording ({} MB free, {} MB needed): free some space and try "
      "again."};
  // Only the free figure is passed here, and the placeholder still left takes the needed one.
  // Every translation must therefore name free space first. Division rounds down, so 1,999,999
  // bytes reads as 1 MB.
  std::string text = format_localized(kTooLittle, language, std::to_string(shortfall->available / 1'000'000));
  const std::size_t second = text.find("{}");
  if (second != std::string::npos) text.replace(second, 2, std::to_string(shortfall->required / 1'000'000));
  return text;
}

}  // namespace

std::optional<std::string> stopped_recording_notice(Language language, const Error& failure,
                                                    std::uint64_t recorded_ms) {
  // Asked first because such a recording never began, so its recorded time has no meaning.
  if (auto refused = too_little_room_notice(language, failure)) return refused;
  // The file was kept when its publication is what stayed unconfirmed; the
  // writer then ended it on its last whole fragment.
  const bool kept = detail_of<recording::KeptPartialRecording>(failure) ||
                    failure.message.find("RECORDING_PUBLICATION_UNCONFIRMED: ") != std::string::npos;
  // A full disk alone is not enough: the sentence sends the person to a kept file, so without one
  // the result is empty.
  if (failure.code != platform::kMediaWriterDiskFull || !kept) return std::nullopt;
  // The writer leaves the file unfinished: it is listed with the
  // interrupted recordings and becomes a video once recovered.
  static constexpr LocalizedText kDiskFull{
      "Диск заполнен: запись остановлена на {} и лежит в Галерее среди прерванных записей; освободите место и "
      "нажмите там «Восстановить».",
      "Диск заповнено: запис зупинено на {}, він у Галереї серед перерваних записів; звільніть місце й натисніть "
      "там «Відновити».",
      "The disk is full: the recording stopped at {} and is in the Gallery under Interrupted recordings; free some "
      "space and press Recover there."};
  return format_localized(kDiskFull, language, recorded_time_text(recorded_ms));
}

std::string unconfirmed_cleanup_text(Language language) {
  static constexpr LocalizedText kText{
      "Очистка после записи не подтверждена. Перезапустите Vexlo, прежде чем начинать новую запись.",
      "Очищення після запису не підтверджено. Перезапустіть Vexlo, перш ніж починати новий запис.",
      "Recording cleanup was not confirmed. Restart Vexlo before starting another recording."};
  return std::string(kText.in(language));
}

// An empty result lets the caller go on. Refusal number 1 is the one
// start_native_recording_session looks for to show this same text, so the two must stay in step.
std::optional<Error> unconfirmed_cleanup_refusal(RecordingSupervisorGate& gate, Language language) {
  if (!gate.restart_required()) return std::nullopt;
  return make_error(kRecordingRefused, unconfirmed_cleanup_text(language), RecordingRefusalNumber{1});
}

}  // namespace vexlo::recording_session
