// Texts of the Lottie errors.
#include "vexlo/lottie/error.h"

#include <cmath>
#include <utility>

#include "vexlo/core/json.h"
#include "vexlo/core/text.h"

namespace vexlo::lottie {
namespace {

// Fills only the kind and subject; a factory that needs more sets the extra fields before calling
// to_error(), because the text is built there and later changes would not show in it.
LottieError make(LottieErrorKind kind, std::string subject) {
  LottieError e;
  e.kind = kind;
  e.subject = std::move(subject);
  return e;
}

// Shortest decimal form of a frame number: 7.5, 20, -1, NaN, inf.
std::string frame_text(float frame) {
  // NaN and the infinities are answered first, so format_f32 sees finite values alone; NaN must
  // also stay out of the sign test below, since every comparison with it is false.
  if (std::isnan(frame)) return "NaN";
  if (std::isinf(frame)) return frame < 0 ? "-inf" : "inf";
  std::string s = json::format_f32(frame);
  // The size test keeps at least one character in front of the dropped suffix: "20.0" becomes
  // "20", while "7.5" is left as it is.
  if (s.size() > 2 && s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

// Maps each kind to the code string that the finished Error carries. The switch has no default, so
// a compiler can warn when a new enumerator is missing here.
const char* kind_code(LottieErrorKind kind) {
  switch (kind) {
    case LottieErrorKind::InvalidJson: return "LOTTIE_INVALID_JSON";
    case LottieErrorKind::InvalidDocument: return "LOTTIE_INVALID_DOCUMENT";
    case LottieErrorKind::LimitExceeded: return "LOTTIE_LIMIT_EXCEEDED";
    case LottieErrorKind::AssetRejected: return "LOTTIE_ASSET_REJECTED";
    case LottieErrorKind::FontNotRegistered: return "LOTTIE_FONT_NOT_REGISTERED";
    case LottieErrorKind::FontError: return "LOTTIE_FONT_ERROR";
    case LottieErrorKind::NoTextSlot: return "LOTTIE_NO_TEXT_SLOT";
    case LottieErrorKind::NoColourSlot: return "LOTTIE_NO_COLOUR_SLOT";
    case LottieErrorKind::InvalidText: return "LOTTIE_INVALID_TEXT";
    case LottieErrorKind::InvalidRenderSize: return "LOTTIE_INVALID_RENDER_SIZE";
    case LottieErrorKind::OutputBufferSize: return "LOTTIE_OUTPUT_BUFFER_SIZE";
    case LottieErrorKind::InvalidFrame: return "LOTTIE_INVALID_FRAME";
    case LottieErrorKind::EngineCall: return "LOTTIE_ENGINE_CALL";
  }
  // Reached only when `kind` holds a value outside the cases above.
  return "LOTTIE_ERROR";
}

}  // namespace

// The reason travels in `subject`, which text() prints for this kind; of the factories here only
// asset_rejected fills the separate `reason` field.
Error LottieError::invalid_json(std::string reason) {
  return make(LottieErrorKind::InvalidJson, std::move(reason)).to_error();
}
Error LottieError::invalid_document(std::string reason) {
  return make(LottieErrorKind::InvalidDocument, std::move(reason)).to_error();
}
// `first` holds the maximum and `second` the actual value, and text() prints them in the opposite
// order: ("total asset bytes", 100, 120) reads "limit exceeded: total asset bytes is 120, maximum
// is 100".
Error LottieError::limit_exceeded(std::string what, std::uint64_t maximum, std::uint64_t actual) {
  LottieError e = make(LottieErrorKind::LimitExceeded, std::move(what));
  e.first = maximum;
  e.second = actual;
  return e.to_error();
}
// Needs two strings, so the asset's label takes `subject` and the explanation goes to `reason`.
Error LottieError::asset_rejected(std::string asset, std::string reason) {
  LottieError e = make(LottieErrorKind::AssetRejected, std::move(asset));
  e.reason = std::move(reason);
  return e.to_error();
}
Error LottieError::font_not_registered(std::string name) {
  return make(LottieErrorKind::FontNotRegistered, std::move(name)).to_error();
}
Error LottieError::font_error(std::string reason) {
  return make(LottieErrorKind::FontError, std::move(reason)).to_error();
}
Error LottieError::no_text_slot(std::string id) { return make(LottieErrorKind::NoTextSlot, std::move(id)).to_error(); }
Error LottieError::no_colour_slot(std::string id) {
  return make(LottieErrorKind::NoColourSlot, std::move(id)).to_error();
}
Error LottieError::invalid_text(std::string reason) {
  return make(LottieErrorKind::InvalidText, std::move(reason)).to_error();
}
// Width and height share the two numeric fields that limits and buffer sizes use; what `first` and
// `second` mean therefore depends on `kind`.
Error LottieError::invalid_render_size(std::uint32_t width, std::uint32_t height) {
  LottieError e = make(LottieErrorKind::InvalidRenderSize, {});
  e.first = width;
  e.second = height;
  return e.to_error();
}
// The expected size goes first and the actual one second, the same order as in limit_exceeded;
// swapping them would reverse the message without any compile error.
Error LottieError::output_buffer_size(std::uint64_t expected, std::uint64_t actual) {
  LottieError e = make(LottieErrorKind::OutputBufferSize, {});
  e.first = expected;
  e.second = actual;
  return e.to_error();
}
// Keeps the raw float in its own field, so a caller reading the detail gets the exact value, NaN
// included, and not its printed form.
Error LottieError::invalid_frame(float frame) {
  LottieError e = make(LottieErrorKind::InvalidFrame, {});
  e.frame = frame;
  return e.to_error();
}
Error LottieError::engine_call(std::string call, std::int32_t code) {
  LottieError e = make(LottieErrorKind::EngineCall, std::move(call));
  e.code = code;
  return e.to_error();
}

// Reads only the fields that the factory of this kind has set. Names and ids pass through
// debug_quoted, while reasons are appended as they are.
std::string LottieError::text() const {
  const std::string a = std::to_string(first), b = std::to_string(second);
  switch (kind) {
    case LottieErrorKind::InvalidJson: return "invalid JSON: " + subject;
    case LottieErrorKind::InvalidDocument: return "invalid Lottie document: " + subject;
    case LottieErrorKind::LimitExceeded: return "limit exceeded: " + subject + " is " + b + ", maximum is " + a;
    case LottieErrorKind::AssetRejected: return "asset " + debug_quoted(subject) + " rejected: " + reason;
    case LottieErrorKind::FontNotRegistered: return "font " + debug_quoted(subject) + " is not registered";
    case LottieErrorKind::FontError: return "font error: " + subject;
    case LottieErrorKind::NoTextSlot: return "document has no text slot " + debug_quoted(subject);
    case LottieErrorKind::NoColourSlot: return "document has no colour slot " + debug_quoted(subject);
    case LottieErrorKind::InvalidText: return "invalid text: " + subject;
    case LottieErrorKind::InvalidRenderSize: return "invalid render size " + a + "x" + b;
    case LottieErrorKind::OutputBufferSize: return "output buffer is " + b + " bytes, expected " + a;
    case LottieErrorKind::InvalidFrame: return "invalid frame number " + frame_text(frame);
    case LottieErrorKind::EngineCall: return "rlottie " + subject + " failed with code " + std::to_string(code);
  }
  return subject;
}

// Attaches a copy of this object as the error's detail, which is what lets lottie_error_kind
// recover the kind later without parsing the code or text.
Error LottieError::to_error() const { return make_error(kind_code(kind), text(), *this); }

// Gives nullopt for an Error whose detail is not a LottieError, such as one built by a plain
// make_error call with just a code and a message.
std::optional<LottieErrorKind> lottie_error_kind(const Error& error) {
  const LottieError* lottie = detail_of<LottieError>(error);
  if (!lottie) return std::nullopt;
  return lottie->kind;
}

}  // namespace vexlo::lottie
