// JSON form of evaluated frames.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vexlo/nle/document/evaluated.h"

namespace vexlo::nle {
namespace {

// Fills evaluated frames by hand and compares their compact JSON with the exact text expected, so
// a change of member name, order or number form shows up. An empty frame fixes which members stay
// when there is no content; a filled one fixes the form of layers, effects, transition colours and
// audio items.
TEST(EvaluatedFrame, EmptyFrameKeepsEveryMember) {
  EvaluatedFrame frame;
  frame.sequenceId = "s";
  frame.timeUs = -5;
  frame.width = 1920;
  frame.height = 1080;
  frame.background = "#101010";
  frame.quality = "preview";
  EXPECT_EQ(json::to_compact(write_evaluated_frame(frame)),
            R"({"audio":[],"background":"#101010","height":1080,"layers":[],"quality":"preview","sequenceId":"s","timeUs":-5,"width":1920})");
}

TEST(EvaluatedFrame, LayerAndAudioMembersInByteOrder) {
  EvaluatedFrame frame;
  frame.sequenceId = "s";
  EvaluatedLayer layer;
  layer.clipId = "c";
  layer.trackId = "t";
  layer.assetId = "a";
  layer.trackKind = "video";
  layer.sourceTimeUs = 40000;
  // JSON has no NaN or infinity, so this opacity must be written as null, and so must the infinite
  // pan of the audio item below.
  layer.opacity = std::nan("");
  layer.matrix = {1, 0, 12.5, 0, 1, -3, 0, 0, 1};
  layer.crop = Crop{0.1, 0, 0.2, 0};
  layer.effects.push_back(EvaluatedEffect{"e", "zoom", {}});
  // The parameters go in as b, then a; the expected text has a before b.
  layer.effects.push_back(EvaluatedEffect{"f", "custom", {{"b", 1}, {"a", json::Value::array({true})}}});
  frame.layers.push_back(layer);
  // push_back has already copied the layer, so these changes reach the second copy alone: layer 0
  // keeps a null transitionColor and layer 1 has one.
  layer.transitionColor = TransitionColor{"#ffffff", 0.5};
  layer.opacity = 1;
  layer.effects.clear();
  frame.layers.push_back(layer);
  frame.audio.push_back(EvaluatedAudioItem{"c", "a", 40000, -6, std::numeric_limits<double>::infinity(), true});

  const json::Value written = write_evaluated_frame(frame);
  EXPECT_EQ(json::to_compact(written["layers"][0]),
            R"({"assetId":"a","clipId":"c","crop":{"bottom":0.2,"left":0.0,"right":0.0,"top":0.1},)"
            R"("effects":[{"id":"e","kind":"zoom","parameters":{}},{"id":"f","kind":"custom","parameters":{"a":[true],"b":1}}],)"
            R"("matrix":[1.0,0.0,12.5,0.0,1.0,-3.0,0.0,0.0,1.0],"opacity":null,"sourceTimeUs":40000,"trackId":"t",)"
            R"("trackKind":"video","transitionColor":null})");
  EXPECT_EQ(json::to_compact(written["layers"][1]["transitionColor"]), R"({"color":"#ffffff","opacity":0.5})");
  EXPECT_EQ(json::to_compact(written["audio"][0]),
            R"({"assetId":"a","clipId":"c","gainDb":-6.0,"muted":true,"pan":null,"sourceTimeUs":40000})");
}

}  // namespace
}  // namespace vexlo::nle
