#pragma once
// The one error value of the Lottie library: a kind with its payload, shown
// as a fixed sentence per kind.

#include <cstdint>
#include <string>

#include "vexlo/core/result.h"

namespace vexlo::lottie {

enum class LottieErrorKind : std::uint8_t {
  InvalidJson,
  InvalidDocument,
  LimitExceeded,
  AssetRejected,
  FontNotRegistered,
  FontError,
  NoTextSlot,
  NoColourSlot,
  InvalidText,
  InvalidRenderSize,
  OutputBufferSize,
  InvalidFrame,
  EngineCall,
};

struct LottieError {
  LottieErrorKind kind = LottieErrorKind::InvalidDocument;
  // The reason, the limit's name, the asset label, the font name, the slot id
  // or the engine call, as the kind reads it.
  std::string subject;
  std::string reason;        // AssetRejected
  std::uint64_t first = 0;   // maximum / width / expected
  std::uint64_t second = 0;  // actual / height / actual
  std::int32_t code = 0;     // EngineCall
  float frame = 0;           // InvalidFrame

  static LottieError invalid_json(std::string reason);
  static LottieError invalid_document(std::string reason);
  static LottieError limit_exceeded(std::string what, std::uint64_t maximum, std::uint64_t actual);
  static LottieError asset_rejected(std::string asset, std::string reason);
  static LottieError font_not_registered(std::string name);
  static LottieError font_error(std::string reason);
  static LottieError no_text_slot(std::string id);
  static LottieError no_colour_slot(std::string id);
  static LottieError invalid_text(std::string reason);
  static LottieError invalid_render_size(std::uint32_t width, std::uint32_t height);
  static LottieError output_buffer_size(std::uint64_t expected, std::uint64_t actual);
  static LottieError invalid_frame(float frame);
  static LottieError engine_call(std::string call, std::int32_t code);

  std::string text() const;
  // The program-wide form: code "LOTTIE_<KIND>" and text() as the message.
  Error to_error() const;
  bool operator==(const LottieError&) const = default;
};

template <class T>
using LottieResult = Result<T, LottieError>;
using LottieStatus = Result<void, LottieError>;

}  // namespace vexlo::lottie
