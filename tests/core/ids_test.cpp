// Sequence numbers and random identifiers.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "vexlo/core/ids.h"

namespace vexlo {
namespace {

// Pins the behaviour of the sequence counter and the random id helpers. take hands out the current
// number and moves on until UINT64_MAX is reached, which it refuses on repeated calls without
// wrapping. Threads that share one counter must get distinct numbers without gaps, and random text
// must have the requested size and alphabet.
TEST(SequenceCounter, NeverIssuesAllOnesAndStaysExhausted) {
  SequenceCounter counter{UINT64_MAX - 2};
  EXPECT_EQ(*counter.take(), UINT64_MAX - 2);
  EXPECT_EQ(*counter.take(), UINT64_MAX - 1);
  for (int i = 0; i < 3; ++i) {
    auto r = counter.take();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, kSequenceExhausted);
    EXPECT_EQ(r.error().message, "Temporary file sequence exhausted");
  }
  EXPECT_EQ(counter.peek(), UINT64_MAX);
}

TEST(SequenceCounter, ConcurrentTakesAreUnique) {
  SequenceCounter counter{1};
  constexpr int kThreads = 8, kEach = 5000;
  std::vector<std::vector<std::uint64_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Odd steps use take and even steps take_wrapping, so both ways of drawing compete for one
      // counter. Each thread appends to its own vector, which needs no lock.
      for (int i = 0; i < kEach; ++i) taken[t].push_back(i % 2 ? *counter.take() : counter.take_wrapping());
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::uint64_t> all;
  for (const auto& v : taken) all.insert(v.begin(), v.end());
  // With 40000 distinct values, a smallest of 1 and a largest of 40000, there is no room for a
  // gap.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(*all.begin(), 1u);
  EXPECT_EQ(*all.rbegin(), static_cast<std::uint64_t>(kThreads * kEach));
}

TEST(RandomIds, FormsAndSpread) {
  auto bytes = random_bytes(16);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes->size(), 16u);
  auto hex = random_hex(16);
  ASSERT_TRUE(hex.ok());
  EXPECT_TRUE(std::regex_match(*hex, std::regex("[0-9a-f]{32}")));
  EXPECT_NE(*hex, *random_hex(16));

  // Every one of the 62 characters turns up in a long draw.
  auto alnum = random_alnum(20000);
  ASSERT_TRUE(alnum.ok());
  ASSERT_EQ(alnum->size(), 20000u);
  std::set<char> seen(alnum->begin(), alnum->end());
  EXPECT_EQ(seen.size(), 62u);
  EXPECT_TRUE(std::all_of(alnum->begin(), alnum->end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }));
  EXPECT_EQ(random_alnum(0)->size(), 0u);
}

}  // namespace
}  // namespace vexlo
