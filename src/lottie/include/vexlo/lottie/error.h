#pragma once
// The errors of the Lottie library: code "LOTTIE_<KIND>", a fixed sentence
// per kind as the message, and the kind with its payload as the detail.

#include <cstdint>
#include <optional>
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

// What a Lottie error carries beyond its code and message. The factories
// build the Error itself.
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

  static Error invalid_json(std::string reason);
  static Error invalid_document(std::string reason);
  static Error limit_exceeded(std::string what, std::uint64_t maximum, std::uint64_t actual);
  static Error asset_rejected(std::string asset, std::string reason);
  static Error font_not_registered(std::string name);
  static Error font_error(std::string reason);
  static Error no_text_slot(std::string id);
  static Error no_colour_slot(std::string id);
  static Error invalid_text(std::string reason);
  static Error invalid_render_size(std::uint32_t width, std::uint32_t height);
  static Error output_buffer_size(std::uint64_t expected, std::uint64_t actual);
  static Error invalid_frame(float frame);
  static Error engine_call(std::string call, std::int32_t code);

  // The error's message.
  std::string text() const;
  // The error: code "LOTTIE_<KIND>", text() as the message, this as the detail.
  Error to_error() const;
  bool operator==(const LottieError&) const = default;
};

// The kind of a Lottie error; none for another error.
std::optional<LottieErrorKind> lottie_error_kind(const Error& error);

}  // namespace vexlo::lottie
