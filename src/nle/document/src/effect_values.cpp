#include "vexlo/nle/document/effect_values.h"

#include <array>

#include "vexlo/nle/document/parameters.h"

namespace vexlo::nle {
namespace {

// The reader of the entry's type over the value written for it (nullptr:
// none), as the named readers (`number_parameter` and its kin) read it.
ParameterValue read_entry(const json::Value* value, const ParameterSpec& spec) {
  switch (spec.type) {
    case ParameterType::Number: return number_value(value, spec);
    case ParameterType::Boolean: return flag_value(value, spec);
    case ParameterType::Text:
    case ParameterType::Colour:
    case ParameterType::Choice: return text_value(value, spec);
    case ParameterType::Copied: break;
  }
  return std::monostate{};
}

}  // namespace

ParameterValue parameter_value(const ParameterMap& parameters, const ParameterSpec& spec) {
  return read_entry(find_parameter(parameters, spec.name), spec);
}

void read_parameter_values(std::span<const ParameterSpec> specs, const ParameterMap& parameters,
                           std::span<ParameterValue> out) {
  const std::size_t count = std::min(specs.size(), out.size());
  if (count > kMostParameterEntries) {
    for (std::size_t i = 0; i < count; ++i) out[i] = parameter_value(parameters, specs[i]);
    return;
  }
  // Every frame reads every effect: the few keys an effect writes are walked
  // once and matched to their entries, instead of a map lookup per entry of
  // which most are not written.
  std::array<const json::Value*, kMostParameterEntries> given{};
  for (const auto& [key, value] : parameters) {
    for (std::size_t i = 0; i < count; ++i) {
      if (specs[i].name == key) {
        given[i] = &value;
        break;
      }
    }
  }
  for (std::size_t i = 0; i < count; ++i) out[i] = read_entry(given[i], specs[i]);
}

}  // namespace vexlo::nle
