// A record's values of an effect: every entry of its kind's table, each read
// as the entry's own reader reads it.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/effect_values.h"

namespace vexlo::nle {
namespace {

json::Value reading(const ParameterValue& value) {
  if (const double* number = std::get_if<double>(&value)) return *number;
  if (const bool* flag = std::get_if<bool>(&value)) return *flag;
  if (const std::string* text = std::get_if<std::string>(&value)) return *text;
  return nullptr;
}

struct Case {
  const char* kind;
  const char* name;
  json::Value written;  // null: not written
  json::Value read;     // null: nothing read (a copied entry)
};

TEST(EffectValues, EachEntryIsReadByItsType) {
  const Case cases[] = {
      {"webcam", "size", 30, 30},
      {"webcam", "size", 100, 70},            // lowered to the range's top
      {"webcam", "size", -3, 5},              // raised to its bottom
      {"webcam", "size", "30", 24},           // not a number: the default
      {"webcam", "size", nullptr, 24},
      {"webcam", "mirror", false, false},
      {"webcam", "mirror", "false", true},    // not a boolean: the default
      {"webcam", "position", "center", "center"},
      {"webcam", "position", "Center", "bottom-right"},  // compared byte for byte
      {"background", "borderStyle", "black", "dark-glass"},  // the older word
      {"background", "borderStyle", "watercolor", "watercolor"},
      {"background", "color", "#AbCdEf", "#AbCdEf"},
      {"background", "color", "#abcdeg", "#d9eee3"},
      {"background", "backgroundValue", "gradient:1:#000000", "gradient:1:#000000"},
      {"background", "backgroundValue", 7, ""},
      {"background", "gradientThird", "#000000", nullptr},  // carried by the merges, never read
      {"cursor", "scale", 1e9, 10},
  };
  for (const Case& c : cases) {
    const ParameterSpec* spec = nullptr;
    for (const ParameterSpec& entry : effect_parameter_table(c.kind)->parameters) {
      if (entry.name == c.name) spec = &entry;
    }
    ASSERT_NE(spec, nullptr) << c.kind << " " << c.name;
    ParameterMap parameters;
    if (!c.written.is_null()) parameters[c.name] = c.written;
    EXPECT_EQ(reading(parameter_value(parameters, *spec)), c.read) << c.kind << " " << c.name << " " << c.written;
  }
}

TEST(EffectValues, HoldEveryEntryInTheTablesOrder) {
  const ParameterMap parameters{{"size", 40}, {"mirror", false}, {"footage", "soft"}};
  const EffectValues<"webcam"> values(parameters);
  const auto& table = effect_parameter_table("webcam")->parameters;
  ASSERT_EQ(values.values().size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(reading(values.values()[i]), reading(parameter_value(parameters, table[i]))) << table[i].name;
  }
  EXPECT_EQ(values.number<"size">(), 40);
  EXPECT_FALSE(values.flag<"mirror">());
  EXPECT_EQ(values.text<"footage">(), "soft");
  // Without parameters: every default.
  const EffectValues<"webcam"> defaults;
  EXPECT_EQ(defaults.number<"size">(), effect_parameter("webcam", "size").number);
  EXPECT_EQ(defaults.text<"position">(), effect_parameter("webcam", "position").text);
}

}  // namespace
}  // namespace vexlo::nle
