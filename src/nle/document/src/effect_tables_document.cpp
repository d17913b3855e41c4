/*
 * Prints kEffectParameterTables as one JSON text, with an "effects" array holding the kind and
 * parameters of each table. The outer brackets and line breaks are put together by hand so that
 * each parameter gets its own line, while entry_value builds the entry itself as a JSON value.
 */
#include <string>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/effect_parameters.h"

namespace vexlo::nle {

namespace {

std::string_view type_word(ParameterType type) {
  switch (type) {
    case ParameterType::Number: return "number";
    case ParameterType::Boolean: return "boolean";
    case ParameterType::Text: return "text";
    case ParameterType::Colour: return "colour";
    case ParameterType::Choice: return "choice";
    case ParameterType::Copied: return "copied";
  }
  // Reached only by a value that none of the cases names.
  return "copied";
}

// One entry as the pages read it: only the members its kind of value has.
json::Value entry_value(const ParameterSpec& spec) {
  json::Value out{{"name", spec.name}, {"type", type_word(spec.type)}};
  switch (spec.type) {
    case ParameterType::Number:
      out["default"] = spec.number;
      out["min"] = spec.min;
      out["max"] = spec.max;
      out["keyable"] = spec.keyable;
      break;
    case ParameterType::Boolean: out["default"] = spec.flag; break;
    case ParameterType::Choice: {
      json::Value choices = json::Value::array();
      for (std::string_view word : spec.choices) choices.push_back(word);
      out["choices"] = std::move(choices);
      // A one-member object from the alias to the choice that text_value returns for it; left out
      // when there is no alias.
      if (!spec.alias.empty()) out["alias"] = json::Value{{spec.alias, spec.alias_of}};
      out["default"] = spec.text;
      break;
    }
    case ParameterType::Text:
    case ParameterType::Colour: out["default"] = spec.text; break;
    case ParameterType::Copied: break;
  }
  return out;
}

}  // namespace

std::string effect_tables_document() {
  std::string out = "{\"effects\": [\n";
  for (std::size_t t = 0; t < kEffectParameterTables.size(); ++t) {
    const EffectParameterTable& table = kEffectParameterTables[t];
    out += "  {\"kind\": " + json::quote(table.kind) + ", \"parameters\": [\n";
    for (std::size_t i = 0; i < table.parameters.size(); ++i) {
      out += "    " + json::to_compact(entry_value(table.parameters[i]));
      // JSON allows no comma after the last element, so the last entry gets a bare line break; the
      // tables below follow the same rule.
      out += i + 1 < table.parameters.size() ? ",\n" : "\n";
    }
    out += t + 1 < kEffectParameterTables.size() ? "  ]},\n" : "  ]}\n";
  }
  return out + "]}\n";
}

}  // namespace vexlo::nle
