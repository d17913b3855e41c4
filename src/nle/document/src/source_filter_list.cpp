/*
 * Parses a JSON text into a list of source filter rectangles, all or nothing: one unreadable entry
 * rejects the whole list. An entry may be an object or a six-element array, and both forms are
 * first reduced to the same six pointers so that one set of type checks serves them.
 */
#include "vexlo/nle/document/source_filter_list.h"

#include "vexlo/nle/document/json_members.h"

namespace vexlo::nle {

std::optional<SourceFilterRect> read_source_filter(const json::Value& filter) {
  // This order is also the order of the array form, and it must match the numbers table below.
  static constexpr const char* kNames[] = {"mode", "x", "y", "width", "height", "amount"};
  const json::Value* parts[6] = {};
  if (filter.is_object()) {
    for (int i = 0; i < 6; ++i) parts[i] = detail::member(filter, kNames[i]);
  } else if (filter.is_array() && filter.size() == 6) {
    for (std::size_t i = 0; i < 6; ++i) parts[i] = &filter[i];
  } else {
    return std::nullopt;
  }
  // An object lacking a name leaves a null pointer, which has to be caught before the type checks
  // dereference it.
  for (const json::Value* p : parts)
    if (p == nullptr) return std::nullopt;
  if (!parts[0]->is_string()) return std::nullopt;
  SourceFilterRect f;
  f.mode = parts[0]->get<std::string>();
  double* numbers[5] = {&f.x, &f.y, &f.width, &f.height, &f.amount};
  for (int i = 0; i < 5; ++i) {
    if (!parts[i + 1]->is_number()) return std::nullopt;
    *numbers[i] = parts[i + 1]->get<double>();
  }
  return f;
}

// An empty array is a valid, empty list, distinct from the missing result for bad text. Ranges are
// not checked, so negative sizes pass through.
std::optional<std::vector<SourceFilterRect>> read_source_filter_list(std::string_view text) {
  auto parsed = json::parse_value(text);
  if (!parsed.ok() || !parsed->is_array()) return std::nullopt;
  std::vector<SourceFilterRect> out;
  out.reserve(parsed->size());
  for (const json::Value& item : *parsed) {
    std::optional<SourceFilterRect> f = read_source_filter(item);
    if (!f) return std::nullopt;
    out.push_back(std::move(*f));
  }
  return out;
}

}  // namespace vexlo::nle
