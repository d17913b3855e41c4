#include "vexlo/core/result.h"

#include <gtest/gtest.h>

#include <memory>

namespace vexlo {
namespace {

Result<int> half(int v) {
  if (v % 2 != 0) return make_error("ODD", "odd value " + std::to_string(v));
  return v / 2;
}

Result<int> quarter(int v) {
  VX_ASSIGN_OR_RETURN(int h, half(v));
  return half(h);
}

Status check_even(int v) {
  VX_TRY(half(v));
  return {};
}

TEST(Result, PropagatesTheFirstErrorAndKeepsValues) {
  EXPECT_EQ(*quarter(8), 2);
  Result<int> bad = quarter(6);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, "ODD");
  EXPECT_EQ(bad.error().message, "odd value 3");
  EXPECT_TRUE(check_even(4).ok());
  EXPECT_EQ(check_even(5).error().message, "odd value 5");
}

TEST(Result, HoldsMoveOnlyValues) {
  Result<std::unique_ptr<int>> r = std::make_unique<int>(7);
  ASSERT_TRUE(r.ok());
  std::unique_ptr<int> p = std::move(r).value();
  EXPECT_EQ(*p, 7);
}

// A typed error kind as E, and a narrower kind passed up into a wider error
// type through the same try-macro.
enum class Parity { Odd };
struct Refusal {
  Refusal(Parity p) : parity(p) {}  // NOLINT: a parity refusal is a refusal
  Parity parity;
};

Result<int, Parity> typed_half(int v) {
  if (v % 2 != 0) return Parity::Odd;
  return v / 2;
}

Result<void, Refusal> typed_check(int v) {
  VX_TRY(typed_half(v));
  return {};
}

TEST(Result, CarriesATypedErrorKindAndWidensIt) {
  EXPECT_EQ(*typed_half(6), 3);
  ASSERT_FALSE(typed_half(7).ok());
  EXPECT_EQ(typed_half(7).error(), Parity::Odd);
  EXPECT_TRUE(typed_check(2).ok());
  const Result<void, Refusal> refused = typed_check(3);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().parity, Parity::Odd);
}

}  // namespace
}  // namespace vexlo
