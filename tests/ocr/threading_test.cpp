/*
 * Checks the decisions made before any session runs: thread counts, pool size, input geometry and
 * the fit between dictionary and model. The rules take the core count, the environment and the
 * tensor shape as arguments, so the tests feed them tables and touch neither the real environment
 * nor a model. The dictionary messages are read back through a log capture.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "engine_internal.h"
#include "log_capture.h"
#include "threading.h"

namespace vexlo::ocr {
namespace {

// The lookup holds its own copy of the map, so it stays valid after the argument is gone. A
// missing name gives nullopt, which keeps "unset" apart from "set to an empty value".
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(OcrThreading, ThreadCountRules) {
  struct Case {
    const char* name;
    std::uint32_t cores;
    std::map<std::string, std::string> env;
    std::uint32_t threads;
  };
  // The default rows fit three tenths of the cores, rounded down and held between 1 and 8: 16
  // cores give 4.8, so 4. With 8 cores the default is 2, the value a setting that cannot be parsed
  // falls back to. 2^64 does not fit and counts as unparsable, while 2^64 - 1 parses and is capped
  // at the 8 cores.
  const Case cases[] = {
      {"default, 2 cores", 2, {}, 1},
      {"default, 4 cores", 4, {}, 1},
      {"default, 7 cores", 7, {}, 2},
      {"default, 8 cores", 8, {}, 2},
      {"default, 10 cores", 10, {}, 3},
      {"default, 16 cores", 16, {}, 4},
      {"default, 27 cores", 27, {}, 8},
      {"default, 64 cores", 64, {}, 8},
      {"zero means one", 8, {{"VEXLO_OCR_CPU_THREADS", "0"}}, 1},
      {"capped by cores", 8, {{"VEXLO_OCR_CPU_THREADS", "64"}}, 8},
      {"plus sign", 8, {{"VEXLO_OCR_CPU_THREADS", "+3"}}, 3},
      {"leading space", 8, {{"VEXLO_OCR_CPU_THREADS", " 3"}}, 2},
      {"trailing space", 8, {{"VEXLO_OCR_CPU_THREADS", "3 "}}, 2},
      {"minus sign", 8, {{"VEXLO_OCR_CPU_THREADS", "-3"}}, 2},
      {"letters", 8, {{"VEXLO_OCR_CPU_THREADS", "3x"}}, 2},
      {"empty", 8, {{"VEXLO_OCR_CPU_THREADS", ""}}, 2},
      {"plus alone", 8, {{"VEXLO_OCR_CPU_THREADS", "+"}}, 2},
      {"64-bit overflow", 8, {{"VEXLO_OCR_CPU_THREADS", "18446744073709551616"}}, 2},
      {"64-bit maximum", 8, {{"VEXLO_OCR_CPU_THREADS", "18446744073709551615"}}, 8},
      {"older name", 8, {{"MORVANIK_OCR_CPU_THREADS", "2"}}, 2},
      {"new name wins", 8, {{"VEXLO_OCR_CPU_THREADS", "4"}, {"MORVANIK_OCR_CPU_THREADS", "2"}}, 4},
      {"invalid new name does not fall back", 8,
       {{"VEXLO_OCR_CPU_THREADS", "x"}, {"MORVANIK_OCR_CPU_THREADS", "5"}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = plan_ocr_threading(c.cores, env_of(c.env));
    EXPECT_FALSE(plan.unbounded);
    EXPECT_EQ(plan.intra_threads, c.threads);
  }
}

// The variable's presence decides, not its value: "0" switches it on too. The last row shows that
// it also beats a valid thread count.
TEST(OcrThreading, UnboundedSettingAnyValue) {
  for (const auto& env : std::vector<std::map<std::string, std::string>>{
           {{"VEXLO_OCR_UNBOUNDED_THREADS", ""}},
           {{"VEXLO_OCR_UNBOUNDED_THREADS", "0"}},
           {{"MORVANIK_OCR_UNBOUNDED_THREADS", ""}},
           {{"VEXLO_OCR_UNBOUNDED_THREADS", "1"}, {"VEXLO_OCR_CPU_THREADS", "3"}},
       }) {
    EXPECT_TRUE(plan_ocr_threading(8, env_of(env)).unbounded);
  }
}

TEST(OcrThreading, RecognitionPoolSize) {
  // The sizes fit a quarter of the cores, rounded down and held between 1 and 4: 11 gives 2, and
  // 32 would give 8 but stops at 4.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{1, 1}, {2, 1}, {7, 1}, {8, 2}, {11, 2},
                                                           {12, 3}, {15, 3}, {16, 4}, {32, 4}};
  for (const auto& [cores, size] : cases) EXPECT_EQ(recognition_pool_size_for(cores), size) << cores << " cores";
}

TEST(OcrModelFacts, RecognitionInputGeometry) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::int64_t>> dims;
    std::uint32_t height;
    std::int32_t width;
    bool fixed;
  };
  // Height is the third dimension and width the fourth. A dynamic height of -1 becomes 1, while a
  // dynamic width stays -1 and is not fixed. Without a shape the result is 48 by a fixed 320; with
  // too few dimensions a missing height becomes 48 and a missing width 0.
  const Case cases[] = {
      {"dynamic width", std::vector<std::int64_t>{-1, 3, 48, -1}, 48, -1, false},
      {"fixed width", std::vector<std::int64_t>{1, 3, 48, 320}, 48, 320, true},
      {"not a tensor", std::nullopt, 48, 320, true},
      {"dynamic height", std::vector<std::int64_t>{1, 3, -1, -1}, 1, -1, false},
      {"two dimensions", std::vector<std::int64_t>{1, 3}, 48, 0, false},
      {"three dimensions", std::vector<std::int64_t>{1, 3, 32}, 32, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto g = recognition_geometry(c.dims);
    EXPECT_EQ(g.height, c.height);
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.fixed_width, c.fixed);
  }
}

TEST(OcrModelFacts, DictionaryFitLines) {
  {
    // The blocks end one capture before the next begins, so each sees the records of its own call
    // alone.
    testing::LogCapture log;
    log_dictionary_fit(3, 4);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[ocr] keys: 3 lines, model output classes: 4 (blank + 3 chars)"});
  }
  {
    testing::LogCapture log;
    log_dictionary_fit(3, 5);
    EXPECT_EQ(log.warnings(), std::vector<std::string>{"[ocr] WARNING: keys(3) + 1(blank) = 4 != model_classes(5)"});
  }
  {
    testing::LogCapture log;
    // With no classes known the character count stays at 0 and does not drop below it when the
    // blank is taken off.
    log_dictionary_fit(3, 0);
    EXPECT_EQ(log.lines().at(0), "[ocr] keys: 3 lines, model output classes: 0 (blank + 0 chars)");
  }
  // The class count is the last dimension; an empty or absent shape counts as 0.
  EXPECT_EQ(model_class_count(std::vector<std::int64_t>{1, -1, 6625}), 6625);
  EXPECT_EQ(model_class_count(std::vector<std::int64_t>{}), 0);
  EXPECT_EQ(model_class_count(std::nullopt), 0);
}

}  // namespace
}  // namespace vexlo::ocr
