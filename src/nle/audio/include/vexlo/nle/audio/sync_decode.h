#pragma once
// Decoding for audio synchronisation: the used range of one clip as 8 kHz
// mono signed 16-bit samples, by FFmpeg reading the held file on its
// standard input (never by path), so the file cannot be swapped between the
// checks and the decode. Failures that concern only this clip become a
// per-clip code; those that end the whole job become a job error.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "vexlo/commands/app.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/jobs/job_record.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::nle::audio {

using vexlo::jobs::BackgroundJob;

struct SyncClipSource {
  media::HeldMediaSource source;
  std::string clip_id;
  std::uint64_t source_start_us = 0;
  std::uint64_t source_duration_us = 0;
};

struct SyncJobContext {
  const commands::App* app = nullptr;
  std::shared_ptr<media::LocalMediaRegistry> registry;
  std::shared_ptr<update_safety::UpdateSafety> safety;
  media::MediaOwnerToken owner;
  std::string package_root;
  std::shared_ptr<BackgroundJob> job;
  SyncClipSource reference;
  std::vector<SyncClipSource> others;
};

struct SyncClipCode {
  std::string code;  // "SOURCE_CHANGED" or "DECODE_FAILED"
};
struct SyncJobError {
  std::string text;
};
using SyncDecodeOutcome = std::variant<std::vector<std::int16_t>, SyncClipCode, SyncJobError>;

// The FFmpeg arguments: -hide_banner -nostdin -loglevel error [-ss start]
// <input> -t duration, then 8 kHz mono s16le on standard output. A held
// input is "-protocol_whitelist file -i /proc/self/fd/0": FFmpeg 5.1 has no
// "fd:" protocol, and /proc/self/fd/0 reopens exactly the held file.
std::vector<std::string> build_sync_decode_args(bool held_input, std::uint64_t start_us, std::uint64_t duration_us);

// Samples from FFmpeg's output, little-endian, a byte left over from one
// read joined with the next; refuses more than the range can hold.
class SyncSampleReader {
 public:
  explicit SyncSampleReader(std::uint64_t duration_us);
  // False once the output exceeds the expected count plus 32,768 samples.
  bool push(std::string_view bytes);
  std::uint64_t expected() const { return expected_; }
  std::vector<std::int16_t>& samples() { return samples_; }

 private:
  std::uint64_t expected_;
  std::vector<std::int16_t> samples_;
  int pending_ = -1;  // a low byte waiting for its high byte
};

// "cancelled", "MEDIA_LOCK" or "MEDIA_OWNER_REVOKED" as the job error text.
Status ensure_sync_job_current(const SyncJobContext& ctx);
bool media_owner_is_current(const SyncJobContext& ctx);

SyncDecodeOutcome decode_sync_audio(const SyncJobContext& ctx, SyncClipSource clip,
                                    const std::function<void(double)>& progress);

}  // namespace vexlo::nle::audio
