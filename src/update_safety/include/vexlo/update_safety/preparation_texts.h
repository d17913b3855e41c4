#pragma once
// Texts and events shared by the preparation commands and the runtime window
// inventory: the error text a page receives, the cancel events and the test
// for sticker-window labels.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/update_safety/errors.h"
#include "vexlo/update_safety/identities.h"

namespace vexlo::update_safety {

inline constexpr const char* kStickerDbCancelEvent = "vexlo:sticker-db-cancel";
inline constexpr const char* kNleUpdateCancelEvent = "vexlo:nle-update-cancel";
inline constexpr const char* kUpdatePrepareEvent = "vexlo:update-prepare";
inline constexpr const char* kNleEditorLabel = "nle-editor";

// The code family of the preparation's refusals.
inline constexpr std::string_view kPreparationCodePrefix = "UPDATE_PREPARATION_";

// "UPDATE_PREPARATION_" + the error's debug text.
std::string preparation_error_code(const Error& error);
// That code as the refusal's own text, keeping the update-safety refusal it
// was formed from as its detail: the reply names what kind of refusal it was
// from the detail, so the page never reads the code's text for it.
Error preparation_error(const Error& error);

// What a refusal of the preparation family tells the page beside its code,
// for the page to word it: {"kind":"busy"} while native work still runs,
// {"kind":"aborted","reason":…} when the preparation was given up (reasons
// "cancelled", "timed-out", "save-failed", "participant-busy",
// "revision-changed", "membership-changed", "unknown-participant",
// "handoff-failed"), {"kind":"other"} for every other refusal of the family.
// None for a refusal of another family.
std::optional<json::Value> preparation_refusal(const Error& error);

// Decimal text of an operation id, without sign or leading zeros.
std::string operation_id_text(std::uint64_t operation);
// The canonical decimal form of an unsigned 64-bit number, or nothing.
std::optional<std::uint64_t> parse_canonical_u64(std::string_view text);

// Emits one event to the window of a label; the return value says whether
// the emission succeeded (the cancel events drop failures).
using EventEmitter = std::function<bool(std::string_view label, std::string_view event, const json::Value& payload)>;

// vexlo:sticker-db-cancel to each label in order, then vexlo:nle-update-cancel
// to "nle-editor"; payload {"operationId": text}. Cannot fail.
void send_preparation_cancel_events(const EventEmitter& emit, const std::vector<std::string>& labels,
                                    std::string_view operation_id_text);

// "main", or "overlay-" followed by the canonical decimal form of a u64.
bool is_sticker_window_label(std::string_view label);

// 16 bytes as the 36-character upper-case GUID text (8-4-4-4-12).
std::string guid_text(const std::array<std::uint8_t, 16>& bytes);
// A fresh random challenge in GUID text; none when the system's random
// source fails.
std::optional<std::string> random_challenge();

// The reason a rejected begin is logged with: the failure text when it is
// 1 to 160 bytes of ASCII letters, digits, space and "()[],_"; otherwise
// "UNCLASSIFIED", so no free text reaches the log.
std::string rejection_reason(std::string_view failure);

// The data of an acknowledgement's "command-received"/"command-result"
// record, from fixed words only: `operationId` only when canonical and not 0.
json::Value describe_acknowledgement(std::string_view category, std::string_view label, std::string_view outcome,
                                     std::string_view operation_id);

}  // namespace vexlo::update_safety
