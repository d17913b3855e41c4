#pragma once
// Turns one recognised speech segment into transcription items on the WAV
// file's clock.

#include <cstdint>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace vexlo::speech_worker {

struct TokenData {
  std::int32_t id = 0;
  float p = 0;
  std::int64_t t0 = -1;     // 10 ms units from the first recognised sample; < 0: unknown
  std::int64_t t1 = -1;
  std::int64_t t_dtw = -1;
};

// What the last recognition produced; implemented over whisper.cpp and, in
// tests, over a fixed table.
class SegmentSource {
 public:
  virtual ~SegmentSource() = default;
  virtual int n_segments() const = 0;
  virtual std::string segment_text(int segment) const = 0;
  virtual std::int64_t segment_t0(int segment) const = 0;
  virtual std::int64_t segment_t1(int segment) const = 0;
  virtual int n_tokens(int segment) const = 0;
  virtual TokenData token_data(int segment, int token) const = 0;
  virtual std::string token_text(std::int32_t id) const = 0;
  virtual std::string detected_language() const = 0;
};

// "%02lld:%02lld:%02lld,%03lld" of t (10 ms units); hours do not wrap.
std::string format_srt_time(std::int64_t t);

void set_offsets_and_timestamps(nlohmann::json& object, std::int64_t a, std::int64_t b);

// (detected language, transcription items) for a speech segment [M, B] in
// 10 ms units of the file's clock.
std::pair<std::string, nlohmann::json> build_segment_result(const SegmentSource& source,
                                                            std::int64_t M, std::int64_t B);

}  // namespace vexlo::speech_worker
