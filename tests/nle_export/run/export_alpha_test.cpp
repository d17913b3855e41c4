// The export alpha flags: which assets are probed, in batches, and what is
// written into the document.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "../../nle_packages/package_fixture.h"
#include "vexlo/nle/export/run/export_alpha.h"

namespace vexlo::nle {

using vexlo::nle::export_run::mark_export_alpha_flags;

namespace {

using json::Value;

Value parse(const char* text) { return json::parse_value(text).value(); }

TEST(ExportAlpha, CandidatesAndBatches) {
  testing::TempDir dir;
  // The sequence lists a track "none" that does not exist, which must be passed over. The
  // background asset belongs to no clip and is found only through the composition.
  Value doc = parse(R"({"sequences":{"s1":{"trackIds":["t1","hidden","audio","none"],
                                           "presentationComposition":{"backgroundAssetId":"bg"}}},
                        "tracks":{"t1":{"clips":[]},"hidden":{"visible":false,"clips":[{"assetId":"h"}]},
                                  "audio":{"kind":"audio","clips":[{"assetId":"au"}]}},
                        "assets":{}})");
  // Adds a video asset and a clip on the visible track that uses it. With `file` false the path is
  // set but nothing is written there.
  auto video = [&](const std::string& id, const std::string& codec, bool file = true) {
    const auto path = dir / (id + ".webm");
    if (file) testing::write_text(path, "x");
    doc["assets"][id] = {{"kind", "video"}, {"codec", codec}, {"location", {{"path", path.string()}}}};
    doc["tracks"]["t1"]["clips"].push_back({{"assetId", id}});
  };
  // Both spellings of the codec, "vp09" for even numbers and "VP9" for odd ones, must count as
  // candidates.
  for (int i = 0; i < 9; ++i) video("v" + std::to_string(i), i % 2 ? "VP9" : "vp09");
  video("h264", "h264");
  video("prores", "prores");
  video("missing", "vp9", false);
  video("known", "vp9");
  // A flag that is present counts as settled even when it is null, so this asset is not probed.
  doc["assets"]["known"]["hasAlpha"] = nullptr;
  // These three share the file of v0, so only the way each is reached decides whether it is
  // probed: a hidden track, the background, an audio track.
  doc["assets"]["h"] = {{"kind", "video"}, {"codec", "vp9"}, {"location", {{"path", (dir / "v0.webm").string()}}}};
  doc["assets"]["bg"] = doc["assets"]["h"];
  doc["assets"]["au"] = doc["assets"]["h"];

  std::mutex mu;
  std::vector<std::string> probed;
  std::atomic<int> running{0}, most{0};
  auto probe = [&](const std::string& path) -> std::uint8_t {
    int now = ++running;
    int seen = most.load();
    // The probe runs on several threads. A failed exchange reloads `seen`, and the loop ends once
    // `most` holds at least this thread's count, so a higher peak is not overwritten.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    {
      std::lock_guard lock(mu);
      probed.push_back(path);
    }
    --running;
    // By the file's name: the folder's random name can hold "v1" or "v3" too.
    const std::string name = std::filesystem::path(path).filename().string();
    // 1 sets the flag to true and 0 to false, while 2 leaves the asset without a flag.
    return name == "v3.webm" ? 2 : name == "v1.webm" ? 1 : 0;
  };
  Value unchanged = doc;
  // The document has no sequence "s9", so nothing may be probed.
  mark_export_alpha_flags(unchanged, "s9", false, probe);
  EXPECT_TRUE(probed.empty());

  mark_export_alpha_flags(doc, "s1", false, probe);
  // The file v0.webm is probed twice, for v0 and for the background, as calls are made per asset
  // and not per path.
  EXPECT_EQ(probed.size(), 10u);  // bg + v0..v8
  EXPECT_LE(most.load(), 4);
  EXPECT_EQ(doc["assets"]["v1"]["hasAlpha"], true);
  EXPECT_EQ(doc["assets"]["v0"]["hasAlpha"], false);
  EXPECT_EQ(doc["assets"]["bg"]["hasAlpha"], false);
  for (const char* untouched : {"v3", "h264", "prores", "missing", "h", "au"})
    EXPECT_FALSE(doc["assets"][untouched].contains("hasAlpha")) << untouched;
  EXPECT_TRUE(doc["assets"]["known"]["hasAlpha"].is_null());

  probed.clear();
  // With the third argument true, ProRes is probed as well. v3 is asked again because it got no
  // flag the first time, while the assets flagged then are skipped.
  mark_export_alpha_flags(doc, "s1", true, probe);
  std::sort(probed.begin(), probed.end());  // one batch: any order
  EXPECT_EQ(probed, (std::vector<std::string>{(dir / "prores.webm").string(), (dir / "v3.webm").string()}));
}

}  // namespace
}  // namespace vexlo::nle
