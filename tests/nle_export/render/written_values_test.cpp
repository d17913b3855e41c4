// The admission reads an image overlay's values as they are written: a size
// beyond the picture's range is refused rather than taken as the greatest,
// an id of "" is an id, and a value of another type is no value.
#include <gtest/gtest.h>

#include <functional>

#include "compositor_fixture.h"
#include "vexlo/nle/export/render/route_admission.h"

namespace vexlo::nle::testing {
namespace {

using vexlo::nle::export_render::check_vulkan_v1_admission;
using vexlo::nle::export_render::collect_image_overlays;

struct OverlayCase {
  const char* name;
  std::function<void(json::Value& doc)> change;
  std::string refusal;  // empty: admitted
  std::size_t overlays = 1;
};

TEST(RouteAdmission, AnImageOverlaysValuesAreReadAsWritten) {
  const std::string no_size = "D3D11 static image background asset i0 has no valid size";
  const OverlayCase cases[] = {
      {"as made", [](json::Value&) {}, ""},
      {"width beyond the picture's range", [](json::Value& d) { d["assets"]["i0"]["width"] = 4294967296ull; }, no_size},
      {"width written as a text", [](json::Value& d) { d["assets"]["i0"]["width"] = "10"; }, no_size},
      {"negative height", [](json::Value& d) { d["assets"]["i0"]["height"] = -10; }, no_size},
      {"zero height", [](json::Value& d) { d["assets"]["i0"]["height"] = 0; }, no_size},
      {"path that is not a text", [](json::Value& d) { d["assets"]["i0"]["location"]["path"] = 7; },
       "D3D11 static image background asset i0 has no path"},
      {"clip id that is not a text", [](json::Value& d) { d["tracks"]["o1"]["clips"][0]["id"] = 7; },
       "D3D11 image clip has no id"},
      {"empty clip id", [](json::Value& d) { d["tracks"]["o1"]["clips"][0]["id"] = ""; }, ""},
      {"asset that is not an image", [](json::Value& d) { d["assets"]["i0"]["kind"] = "video"; }, "", 0},
      {"asset kind that is not a text", [](json::Value& d) { d["assets"]["i0"]["kind"] = json::Value::array(); }, "", 0},
  };
  for (const OverlayCase& c : cases) {
    ExportDoc d;
    d.sequence({"o1"}, 1000000000);
    d.asset("i0", "image", "/nonexistent.png", {{"width", 10}, {"height", 10}});
    d.track("o1", "overlay", {clip("c0", "i0", 0, 1000000)});
    c.change(d.doc);
    std::vector<const json::Value*> visual;
    for (const json::Value& v : d.doc["tracks"]["o1"]["clips"]) visual.push_back(&v);
    auto overlays = collect_image_overlays(d.doc, d.seq(), visual, {}, 1000000000);
    if (c.refusal.empty()) {
      ASSERT_TRUE(overlays.ok()) << c.name << ": " << overlays.error().message;
      EXPECT_EQ(overlays->size(), c.overlays) << c.name;
    } else {
      ASSERT_FALSE(overlays.ok()) << c.name;
      EXPECT_EQ(overlays.error().message, c.refusal) << c.name;
    }
  }
}

// The one-clip route tells a value left out from one written: a null fade
// is no fade, an identity written is still the identity, a length left out
// asks nothing of the clip.
TEST(VulkanAdmission, ValuesLeftOutAreNotValuesWritten) {
  const std::string media = media_clip();
  const OverlayCase cases[] = {
      {"as made", [](json::Value&) {}, ""},
      {"null fades", [](json::Value& d) { d["tracks"]["v1"]["clips"][0]["transitionIn"] = nullptr; }, ""},
      {"written fade", [](json::Value& d) { d["tracks"]["v1"]["clips"][0]["transitionOut"] = json::Value::object(); },
       "visual transitions are not implemented by Vulkan v1"},
      {"identity anchor written", [](json::Value& d) { d["tracks"]["v1"]["clips"][0]["transform"]["anchorX"] = 0.5; },
       ""},
      {"anchor moved", [](json::Value& d) { d["tracks"]["v1"]["clips"][0]["transform"]["anchorY"] = 0.4; },
       "clip transform is not implemented by Vulkan v1"},
      {"speed written as a text", [](json::Value& d) { d["tracks"]["v1"]["clips"][0]["speed"] = "2"; }, ""},
      {"speed doubled", [](json::Value& d) { d["tracks"]["v1"]["clips"][0]["speed"] = 2; },
       "retimed visual clips are not implemented by Vulkan v1"},
      {"sequence length left out", [](json::Value& d) { d["sequences"]["s1"].erase("durationUs"); }, ""},
      {"sequence length zero", [](json::Value& d) { d["sequences"]["s1"]["durationUs"] = 0; },
       "sequence and clip durations differ in Vulkan v1"},
      {"track id that is not a text", [](json::Value& d) { d["sequences"]["s1"]["trackIds"].push_back(7); }, ""},
      {"track that is gone", [](json::Value& d) { d["sequences"]["s1"]["trackIds"].push_back("gone"); },
       "track gone is missing"},
      {"soloed track", [](json::Value& d) { d["tracks"]["v1"]["solo"] = true; },
       "solo track selection is not implemented by Vulkan v1"},
      {"solo written as a text", [](json::Value& d) { d["tracks"]["v1"]["solo"] = "true"; }, ""},
  };
  for (const OverlayCase& c : cases) {
    ExportDoc d = single_clip_doc(media, 2000000);
    c.change(d.doc);
    auto admitted = check_vulkan_v1_admission(d.doc, "s1");
    if (c.refusal.empty()) {
      EXPECT_TRUE(admitted.ok()) << c.name << ": " << admitted.error().message;
    } else {
      ASSERT_FALSE(admitted.ok()) << c.name;
      EXPECT_EQ(admitted.error().message, c.refusal) << c.name;
    }
  }
}

}  // namespace
}  // namespace vexlo::nle::testing
