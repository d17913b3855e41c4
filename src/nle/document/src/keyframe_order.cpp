// Time order of keyframes. The document keeps keyframes in the order they were
// written; every consumer orders a copy (values) or references (records) and
// leaves the document alone. Equal times keep their track order.
#include <algorithm>

#include "vexlo/nle/document/keyframes.h"

namespace vexlo::nle {
namespace {

// "timeUs" as a non-negative JSON integer, else nothing.
std::optional<std::uint64_t> unsigned_time(const json::Value& keyframe) {
  if (!keyframe.is_object()) return std::nullopt;
  const auto it = keyframe.find("timeUs");
  if (it == keyframe.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer()) {
    const std::int64_t signed_time = it->get<std::int64_t>();
    if (signed_time >= 0) return static_cast<std::uint64_t>(signed_time);
  }
  return std::nullopt;
}

bool is_usable(const json::Value& keyframe) {
  if (!unsigned_time(keyframe)) return false;
  const auto value = keyframe.find("value");
  return value != keyframe.end() && value->is_number();
}

}  // namespace

void retain_usable_keyframes(std::vector<json::Value>& values) {
  values.erase(std::remove_if(values.begin(), values.end(),
                              [](const json::Value& keyframe) { return !is_usable(keyframe); }),
               values.end());
}

void sort_keyframe_values(std::vector<json::Value>& values) {
  if (values.size() < 2) return;
  std::vector<std::pair<std::uint64_t, json::Value>> keyed;
  keyed.reserve(values.size());
  for (json::Value& value : values) keyed.emplace_back(unsigned_time(value).value_or(0), std::move(value));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) values[i] = std::move(keyed[i].second);
}

std::vector<const Keyframe*> sort_keyframe_records(const std::vector<Keyframe>& records) {
  std::vector<const Keyframe*> ordered;
  ordered.reserve(records.size());
  for (const Keyframe& record : records) ordered.push_back(&record);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Keyframe* a, const Keyframe* b) { return a->timeUs < b->timeUs; });
  return ordered;
}

Result<std::vector<json::Value>> prepare_keyframe_values(std::string_view property,
                                                         const json::Value* keyframes) {
  if (keyframes == nullptr || !keyframes->is_array()) return std::vector<json::Value>{};
  // Counted before anything is dropped: the limit bounds the work and the
  // expression text whatever the entries hold.
  if (keyframes->size() > kKeyframeExportLimit) {
    return make_error(kTooManyKeyframesCode,
                      "Export effect " + std::string(property) + " has too many keyframes");
  }
  std::vector<json::Value> values(keyframes->begin(), keyframes->end());
  retain_usable_keyframes(values);
  sort_keyframe_values(values);
  return values;
}

}  // namespace vexlo::nle
