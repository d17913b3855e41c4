#include "vexlo/update_safety/preparation_texts.h"

#include <charconv>
#include <map>

namespace vexlo::update_safety {

std::string preparation_error_code(const UpdateSafetyError& error) {
  return error_code_text("UPDATE_PREPARATION_", error);
}

std::string operation_id_text(std::uint64_t operation) { return std::to_string(operation); }

std::optional<std::uint64_t> parse_canonical_u64(std::string_view text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void send_preparation_requests(const EventEmitter& emit, const std::vector<PreparationParticipant>& participants,
                               std::string_view operation_id) {
  std::map<std::string, json::Value> requests;  // by window label
  for (const PreparationParticipant& p : participants) {
    if (!p.window_label) continue;
    auto [at, fresh] = requests.try_emplace(*p.window_label, json::Value::object());
    if (fresh) {
      at->second["operationId"] = std::string(operation_id);
      at->second["participants"] = json::Value::array();
    }
    json::Value entry = json::Value::object();
    entry["id"] = std::to_string(p.owner.id);
    entry["revision"] = p.revision;
    at->second["participants"].push_back(std::move(entry));
  }
  for (const auto& [label, payload] : requests) (void)emit(label, kUpdatePrepareEvent, payload);
}

void send_preparation_cancel_events(const EventEmitter& emit, const std::vector<std::string>& labels,
                                    std::string_view operation_id) {
  json::Value payload = json::Value::object();
  payload["operationId"] = std::string(operation_id);
  for (const std::string& label : labels) (void)emit(label, kStickerDbCancelEvent, payload);
  (void)emit(kNleEditorLabel, kNleUpdateCancelEvent, payload);
}

bool is_sticker_window_label(std::string_view label) {
  if (label == "main") return true;
  constexpr std::string_view prefix = "overlay-";
  if (label.substr(0, prefix.size()) != prefix) return false;
  return parse_canonical_u64(label.substr(prefix.size())).has_value();
}

}  // namespace vexlo::update_safety
