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

// A refusal of a family that carries more than its code: the typed detail
// travels with the error through the macros, is read back as its own type
// only, and takes part in the error's equality.
struct OddDetail {
  int value = 0;
  bool operator==(const OddDetail&) const = default;
};

Result<int> detailed_half(int v) {
  if (v % 2 != 0) return make_error("ODD", "odd value", OddDetail{v});
  return v / 2;
}

Status detailed_check(int v) {
  VX_ASSIGN_OR_RETURN(int h, detailed_half(v));
  VX_TRY(detailed_half(h));
  return {};
}

TEST(Result, CarriesATypedDetailThroughTheMacros) {
  EXPECT_TRUE(detailed_check(4).ok());
  const Status refused = detailed_check(6);
  ASSERT_FALSE(refused.ok());
  ASSERT_NE(detail_of<OddDetail>(refused.error()), nullptr);
  EXPECT_EQ(detail_of<OddDetail>(refused.error())->value, 3);
  EXPECT_EQ(detail_of<int>(refused.error()), nullptr);
  EXPECT_EQ(detail_of<OddDetail>(half(3).error()), nullptr);
  EXPECT_EQ(refused.error(), detailed_half(3).error());
  EXPECT_NE(refused.error(), detailed_half(5).error());
  EXPECT_NE(refused.error(), make_error("ODD", "odd value"));
}

}  // namespace
}  // namespace vexlo
