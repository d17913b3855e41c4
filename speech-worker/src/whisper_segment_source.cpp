/*
 * Reads a finished transcription out of a whisper context. Each method asks the library anew
 * through the one context pointer and turns the answer into a plain value, so nothing is cached
 * between calls. An index must lie below the count from n_segments or n_tokens, as no method here
 * checks it.
 */
#include "whisper_segment_source.h"

namespace vexlo::speech_worker {
namespace {
// A std::string must not be built from a null pointer; whisper_lang_str, for one, returns null for
// an id it does not know, which becomes an empty text.
std::string or_empty(const char* text) { return text ? text : ""; }
}  // namespace

int WhisperSegmentSource::n_segments() const { return whisper_full_n_segments(ctx_); }

std::string WhisperSegmentSource::segment_text(int segment) const {
  return or_empty(whisper_full_get_segment_text(ctx_, segment));
}

std::int64_t WhisperSegmentSource::segment_t0(int segment) const {
  return whisper_full_get_segment_t0(ctx_, segment);
}

std::int64_t WhisperSegmentSource::segment_t1(int segment) const {
  return whisper_full_get_segment_t1(ctx_, segment);
}

int WhisperSegmentSource::n_tokens(int segment) const { return whisper_full_n_tokens(ctx_, segment); }

TokenData WhisperSegmentSource::token_data(int segment, int token) const {
  // Token times come from the library's token-level timestamps (t0, t1 in
  // 10 ms units from the first recognised sample, -1 when unknown).
  const whisper_token_data d = whisper_full_get_token_data(ctx_, segment, token);
  TokenData out;
  out.id = d.id;
  out.p = d.p;
  out.t0 = d.t0;
  out.t1 = d.t1;
  out.t_dtw = d.t_dtw;
  return out;
}

std::string WhisperSegmentSource::token_text(std::int32_t id) const {
  return or_empty(whisper_token_to_str(ctx_, id));
}

std::string WhisperSegmentSource::detected_language() const {
  return or_empty(whisper_lang_str(whisper_full_lang_id(ctx_)));
}

}  // namespace vexlo::speech_worker
