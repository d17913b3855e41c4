#pragma once
// Beside the named fields its drawing code reads, each route's record of an
// effect carries every entry of its kind's table: one value per entry, in
// the table's order, each read by the entry's own reader (a number clamped to
// its range, the default for a missing or unusable value, a choice's older
// word read as the word it became). An entry added to a table is therefore
// in every record of its kind on both routes with no other change, and the
// named fields are read from these values, so the two never disagree:
//
//   out.size = out.values.number<"size">();
//
// A name the table lacks, or a reading of the wrong kind (a flag read as a
// number), does not build. The values are read from the parameters the route
// reads: the compositor's scene from an evaluated effect, whose keyed entries
// already hold their value at the frame's time.

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/records.h"

namespace vexlo::nle {

// One entry's reading by its type: a number, a flag or a text. A Copied entry
// is carried by the merges and never read, so it holds nothing.
using ParameterValue = std::variant<std::monostate, double, bool, std::string>;

ParameterValue parameter_value(const ParameterMap& parameters, const ParameterSpec& spec);

// The most entries any table has.
inline constexpr std::size_t kMostParameterEntries = [] {
  std::size_t most = 0;
  for (const EffectParameterTable& table : kEffectParameterTables) most = std::max(most, table.parameters.size());
  return most;
}();

// Every entry of `specs` into the value of the same place in `out`.
void read_parameter_values(std::span<const ParameterSpec> specs, const ParameterMap& parameters,
                           std::span<ParameterValue> out);

// A kind's or an entry's name as a template argument.
template <std::size_t N>
struct TableName {
  char text[N]{};
  consteval TableName(const char (&name)[N]) { std::copy_n(name, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

namespace effect_values_detail {
constexpr std::span<const ParameterSpec> table_of(std::string_view kind) {
  const std::size_t at = effect_parameter_table_index(kind);
  if (at == kNoParameterTable) throw "no parameter table for this effect kind";
  return kEffectParameterTables[at].parameters;
}
}  // namespace effect_values_detail

template <TableName Kind>
class EffectValues {
 public:
  static constexpr std::span<const ParameterSpec> kParameters = effect_values_detail::table_of(Kind.view());

  // Every default, as an effect without parameters reads.
  EffectValues() { read_parameter_values(kParameters, ParameterMap{}, values_); }
  explicit EffectValues(const ParameterMap& parameters) { read_parameter_values(kParameters, parameters, values_); }

  template <TableName Name>
  double number() const {
    return std::get<double>(values_[index<Name, ParameterType::Number>()]);
  }
  template <TableName Name>
  bool flag() const {
    return std::get<bool>(values_[index<Name, ParameterType::Boolean>()]);
  }
  // A Text, Colour or Choice entry.
  template <TableName Name>
  const std::string& text() const {
    return std::get<std::string>(values_[index<Name, ParameterType::Text>()]);
  }

  // In the order of kParameters.
  std::span<const ParameterValue, kParameters.size()> values() const { return values_; }

 private:
  static constexpr bool reads_as(ParameterType entry, ParameterType wanted) {
    if (wanted != ParameterType::Text) return entry == wanted;
    return entry == ParameterType::Text || entry == ParameterType::Colour || entry == ParameterType::Choice;
  }
  template <TableName Name, ParameterType Wanted>
  static consteval std::size_t index() {
    for (std::size_t i = 0; i < kParameters.size(); ++i) {
      if (kParameters[i].name != Name.view()) continue;
      if (!reads_as(kParameters[i].type, Wanted)) throw "the entry is not read as this kind of value";
      return i;
    }
    throw "no such parameter in the effect's table";
  }

  std::array<ParameterValue, kParameters.size()> values_;
};

}  // namespace vexlo::nle
