// The preview frame command over every Lottie template that ships with the
// program, called through a dispatcher as the editor's page calls it.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../commands/call_and_wait.h"
#include "../commands/quiet_host.h"
#include "vexlo/commands/table.h"
#include "vexlo/commands/task_runtime.h"
#include "vexlo/core/base64.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/motion/motion_commands.h"
#include "vexlo/app/program_states.h"

namespace vexlo::nle::motion {

using vexlo::jobs::manage_nle_state;

namespace {

struct FrameCommand : ::testing::Test {
  FrameCommand() : app(host), runtime(1, 2), dispatcher(table, app, runtime) {
    register_nle_motion_commands(table, states, states, states, states, states);
    manage_nle_state(app, states, states);
  }
  std::string call(const std::string& name, const std::string& args) {
    return commands::testing::call_and_wait(dispatcher, name, args, "nle-editor");
  }
  commands::testing::QuietHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
};

// A PNG as libpng reads it: its size and the pixels more than half opaque.
struct DecodedPng {
  std::uint32_t width = 0, height = 0;
  std::size_t inked = 0;
};

std::optional<DecodedPng> decode_png(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return std::nullopt;
  DecodedPng out{image.width, image.height, 0};
  for (std::size_t i = 3; i < rgba.size(); i += 4) out.inked += rgba[i] > 127;
  return out;
}

// Every Lottie template the program lists, at every size it offers, with
// its defaults and halfway through its default length: a PNG of that size
// with the template drawn, marked deterministic, and the same bytes again.
TEST_F(FrameCommand, EachShippedLottieTemplateGivesADeterministicPng) {
  const std::string listed = call("nle_motion_list_templates", "{}");
  ASSERT_TRUE(listed.starts_with("[")) << listed;
  std::vector<std::string> lottie;
  for (const json::Value& entry : json::Value::parse(listed)) {
    if (entry.at("engine") != "lottie") continue;
    const std::string id = entry.at("id");
    lottie.push_back(id);
    const std::uint64_t duration_us = entry.at("defaultDurationMs").get<std::uint64_t>() * 1000;
    for (const json::Value& size : entry.at("sizes")) {
      const std::uint32_t width = size.at("width"), height = size.at("height");
      SCOPED_TRACE(id + " " + std::to_string(width) + "x" + std::to_string(height));
      const json::Value request = {{"templateId", id},
                                   {"params", json::Value::object()},
                                   {"width", width},
                                   {"height", height},
                                   {"fps", {{"numerator", entry.at("fps")}, {"denominator", 1}}},
                                   {"durationUs", duration_us},
                                   {"timeUs", duration_us / 2}};
      const std::string args = json::Value{{"request", request}}.dump();
      const std::string text = call("nle_motion_render_frame", args);
      ASSERT_TRUE(text.starts_with("{")) << text;
      const json::Value frame = json::Value::parse(text);
      EXPECT_EQ(frame.at("width"), width);
      EXPECT_EQ(frame.at("height"), height);
      EXPECT_EQ(frame.at("deterministic"), true);
      auto png = decode_base64_strict(frame.at("pngBase64").get<std::string>());
      ASSERT_TRUE(png.ok());
      const std::optional<DecodedPng> decoded = decode_png(*png);
      ASSERT_TRUE(decoded.has_value()) << "not a PNG";
      EXPECT_EQ(decoded->width, width);
      EXPECT_EQ(decoded->height, height);
      // Its bar, badge or button: neither an empty frame nor a filled one.
      EXPECT_GT(decoded->inked, 1000u);
      EXPECT_LT(decoded->inked, static_cast<std::size_t>(width) * height / 2);
      EXPECT_EQ(call("nle_motion_render_frame", args), text);
    }
  }
  EXPECT_EQ(lottie, (std::vector<std::string>{"arrow-callout", "call-to-action", "lower-third", "title-card"}));
}

}  // namespace
}  // namespace vexlo::nle::motion
