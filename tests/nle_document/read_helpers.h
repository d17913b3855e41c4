/*
 * Turns JSON text into values and records for tests. Both parse and read_ok note a gtest failure
 * on bad input and carry on with a default value, so the calling test is not stopped. The error_of
 * helpers hand the reader's message back for comparison instead.
 */
#pragma once
// Reading records from JSON text in tests: the error text, or "" for success.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/records.h"

namespace vexlo::nle::testing {

inline json::Value parse(std::string_view text) {
  auto value = json::parse_value(text);
  EXPECT_TRUE(value.ok()) << text << ": " << (value.ok() ? "" : value.error().message);
  return value.ok() ? *value : json::Value();
}

template <class R>
std::string error_of(const json::Value& value) {
  auto record = read_record<R>(value);
  return record.ok() ? std::string() : record.error().message;
}

// The text must be valid JSON: a syntax error fails the test in parse, and the record is then read
// from a default value.
template <class R>
std::string error_of(const char* text) {
  return error_of<R>(parse(text));
}

template <class R>
R read_ok(std::string_view text) {
  auto record = read_record<R>(parse(text));
  EXPECT_TRUE(record.ok()) << text << ": " << (record.ok() ? "" : record.error().message);
  return record.ok() ? *record : R{};
}

struct ErrorCase {
  const char* name;
  std::string actual;
  const char* expected;  // "" when the read must succeed
};

inline void expect_cases(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

}  // namespace vexlo::nle::testing
