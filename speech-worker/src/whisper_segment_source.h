/*
 * Adapts a whisper context to the SegmentSource interface, so that code reading segments and
 * tokens needs no whisper calls of its own.
 */
#pragma once

#include <whisper.h>

#include "vexlo/speech_worker/segment_records.h"

namespace vexlo::speech_worker {

// The segments and tokens of the last whisper_full call on a context.
class WhisperSegmentSource final : public SegmentSource {
 public:
  explicit WhisperSegmentSource(whisper_context* ctx) : ctx_(ctx) {}

  int n_segments() const override;
  std::string segment_text(int segment) const override;
  std::int64_t segment_t0(int segment) const override;
  std::int64_t segment_t1(int segment) const override;
  int n_tokens(int segment) const override;
  TokenData token_data(int segment, int token) const override;
  std::string token_text(std::int32_t id) const override;
  std::string detected_language() const override;

 private:
  // Borrowed and never freed here: the context must outlive this object.
  whisper_context* ctx_;
};

}  // namespace vexlo::speech_worker
