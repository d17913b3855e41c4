/*
 * Turns update-preparation errors, operation ids, window labels and random bytes into the strings
 * and JSON values that other parts exchange. An error passes through preparation_error, which puts
 * a prefixed code on it and keeps its detail; preparation_refusal later recognises that prefix and
 * reads the detail to choose an answer. Strict number parsing is shared by the window label check
 * and the acknowledgement record. The functions hold no state between calls.
 */
#include "vexlo/update_safety/preparation_texts.h"

#include <charconv>
#include <iterator>
#include <map>

#include "vexlo/core/ids.h"

namespace vexlo::update_safety {

std::string preparation_error_code(const Error& error) {
  return error_code_text(kPreparationCodePrefix, error);
}

// The detail is carried over only when it holds a safety error. preparation_refusal depends on it:
// with the code alone, a busy or aborted preparation would be answered as "other".
Error preparation_error(const Error& error) {
  Error code = code_only(preparation_error_code(error));
  if (safety_error_of(error) != nullptr) code.detail = error.detail;
  return code;
}

namespace {

// The abort reasons in AbortReason::Kind order, as the page reads them.
constexpr std::string_view kAbortReasonWords[] = {"cancelled",        "timed-out",          "save-failed",
                                                  "participant-busy", "revision-changed",   "membership-changed",
                                                  "unknown-participant", "handoff-failed"};
// The enum value is used directly as an index into the table. This check catches a missing or
// extra word but not a swapped pair, so a reordered enum needs the table reordered by hand.
static_assert(std::size(kAbortReasonWords) == static_cast<std::size_t>(AbortReason::Kind::HandoffFailed) + 1);

}  // namespace

std::optional<json::Value> preparation_refusal(const Error& error) {
  // An empty result means the error did not come from preparation at all, while "other" means it
  // did but is neither busy nor aborted.
  if (!std::string_view(error.code).starts_with(kPreparationCodePrefix)) return std::nullopt;
  const UpdateSafetyError* refusal = safety_error_of(error);
  if (refusal != nullptr && refusal->is_core(PreparationError::Kind::Busy)) return json::Value{{"kind", "busy"}};
  if (refusal != nullptr && refusal->is_core(PreparationError::Kind::Aborted)) {
    const auto reason = static_cast<std::size_t>(refusal->core().reason.kind);
    return json::Value{{"kind", "aborted"}, {"reason", std::string(kAbortReasonWords[reason])}};
  }
  return json::Value{{"kind", "other"}};
}

std::string operation_id_text(std::uint64_t operation) { return std::to_string(operation); }

std::optional<std::uint64_t> parse_canonical_u64(std::string_view text) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so longer text cannot fit.
  if (text.empty() || text.size() > 20) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  // Each number has one accepted spelling: "0" and "7" pass, "07" does not. Accepted text
  // therefore equals what operation_id_text prints for the value.
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Twenty digits can still be too large: 99999999999999999999 passes the length check and is
  // refused here.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void send_preparation_cancel_events(const EventEmitter& emit, const std::vector<std::string>& labels,
                                    std::string_view operation_id) {
  json::Value payload = json::Value::object();
  payload["operationId"] = std::string(operation_id);
  // Results are dropped so that one failed delivery does not keep the event from the remaining
  // windows. The editor window gets its own event even when labels is empty.
  for (const std::string& label : labels) (void)emit(label, kStickerDbCancelEvent, payload);
  (void)emit(kNleEditorLabel, kNleUpdateCancelEvent, payload);
}

bool is_sticker_window_label(std::string_view label) {
  if (label == "main") return true;
  constexpr std::string_view prefix = "overlay-";
  // substr shortens the count for a short label, so "over" simply compares unequal. After the
  // prefix a canonical number is required: "overlay-3" passes, "overlay-" and "overlay-03" do not.
  if (label.substr(0, prefix.size()) != prefix) return false;
  return parse_canonical_u64(label.substr(prefix.size())).has_value();
}

std::string guid_text(const std::array<std::uint8_t, 16>& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, 36 characters in all,
    // with the bytes kept in array order.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

std::optional<std::string> random_challenge() {
  auto raw = random_bytes(16);
  if (!raw.ok() || raw->size() != 16) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((*raw)[i]);
  return guid_text(bytes);
}

std::string rejection_reason(std::string_view failure) {
  constexpr std::size_t kLongest = 160;
  constexpr std::string_view kPunctuation = " (),[]_";
  // Text is kept whole or replaced whole, never trimmed. "Save failed (3)" passes, while a colon,
  // a full stop, a line break, empty text or a 161st character gives UNCLASSIFIED.
  bool plain = !failure.empty() && failure.size() <= kLongest;
  for (char c : failure) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && kPunctuation.find(c) == std::string_view::npos) plain = false;
  }
  return plain ? std::string(failure) : std::string("UNCLASSIFIED");
}

json::Value describe_acknowledgement(std::string_view category, std::string_view label, std::string_view outcome,
                                     std::string_view operation_id) {
  std::string caller = "other";
  if (label == "main") caller = "main";
  else if (label == kNleEditorLabel) caller = "nle_editor";
  else if (is_sticker_window_label(label)) caller = "capture_overlay";
  json::Value data = json::Value::object();
  data["category"] = std::string(category);
  data["caller"] = caller;
  data["outcome"] = std::string(outcome);
  // A zero or non-canonical id is left out of the record instead of failing it, so a reader must
  // expect the field to be absent.
  if (auto id = parse_canonical_u64(operation_id); id && *id != 0) data["operationId"] = std::string(operation_id);
  return data;
}

}  // namespace vexlo::update_safety
