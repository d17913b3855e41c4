// The exact route's refusal names the first thing of the document it cannot
// draw, by a code the export dialog words its sentence from; the refusal's
// own line stays as the route wrote it.
#include <gtest/gtest.h>

#include "compositor_fixture.h"
#include "vexlo/core/refusal_reasons.h"
#include "vexlo/nle/export/render/export_plan.h"

namespace vexlo::nle::testing {

using vexlo::nle::export_render::resolve_compositor_export_plan;

namespace {

// The clip points at asset t1, which has to be in the document as well; with_text adds it before
// it uses this clip.
json::Value text_clip(const std::string& id, std::uint64_t start) {
  return clip(id, "t1", start, 1000000,
              {{"effects", {effect("custom", {{"role", "textOverlay"}, {"text", "Hello"}, {"fontSize", 48}})}}});
}

// The document of the editor's own shape: the text's overlay track on top,
// a caption track (here without the page's pictures) last.
ExportDoc with_text(const std::string& media, bool captions) {
  ExportDoc d = single_clip_doc(media, 2000000);
  d.asset("t1", "text", "", {{"location", nullptr}});
  d.track("o1", "overlay", {text_clip("x1", 500000)});
  // This list replaces the sequence's whole track order, so the text's o1 stands ahead of the
  // media's v1. With captions the result is o1, v1, k1; without them it ends at v1.
  std::vector<std::string> order{"o1", "v1"};
  if (captions) {
    d.asset("cap", "caption", "/nowhere/captions.json");
    d.track("k1", "caption", {clip("k1c", "cap", 0, 2000000, {{"effects", {effect("caption", {})}}})});
    order.push_back("k1");
  }
  d.seq()["trackIds"] = order;
  return d;
}

// What one document came to: a refusal code, or a marker in angle brackets when there is none,
// together with the route's message.
struct Named {
  std::string code;
  std::string message;
};

// Resolves the plan for sequence s1 and boils it down to two strings. Acceptance gives <accepted>
// with an empty message. A refusal that carries no reasons gives <unnamed> but keeps its message,
// so a failing case still shows what the route said.
Named named(const json::Value& doc) {
  auto plan = resolve_compositor_export_plan(doc, "s1");
  if (plan.ok()) return {"<accepted>", ""};
  // The pointer is null when the error has no such detail, hence the check before the list is
  // read. An empty list is caught there too, since front() on it would be undefined.
  const RefusalReasons* reasons = detail_of<RefusalReasons>(plan.error());
  if (reasons == nullptr || reasons->reasons.empty()) return {"<unnamed>", plan.error().message};
  // The first reason's text has to equal the error's message. EXPECT is needed here because a
  // fatal ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(reasons->reasons.front().text, plan.error().message);
  return {reasons->reasons.front().code, plan.error().message};
}

}  // namespace

TEST(RouteRefusalReasons, TheFirstThingOfTheDocumentIsNamed) {
  const std::string media = media_clip();
  ExportDoc transition = single_clip_doc(media, 2000000);
  transition.doc["tracks"]["v1"]["clips"][0]["transitionIn"] = {{"kind", "fade"}, {"durationUs", 500000}};
  ExportDoc panned = single_clip_doc(media, 2000000);
  panned.asset("au", "audio", media);
  panned.track("a1", "audio", {clip("s1", "au", 0, 1000000, {{"audio", {{"pan", 0.5}}}})});
  panned.seq()["trackIds"] = {"v1", "a1"};
  ExportDoc captions_only = with_text(media, true);
  // Only the clips go; track o1 stays in the order. With its text clip the same document is
  // refused as text, so emptying the track is what lets the caption track be the first thing
  // named.
  captions_only.doc["tracks"]["o1"]["clips"] = json::Value::array();
  ExportDoc faster = single_clip_doc(media, 2000000);
  faster.doc["tracks"]["v1"]["clips"][0]["speed"] = 2;
  struct Case {
    const char* name;
    json::Value doc;
    std::string code;
    std::string message;
  };
  // The last row resolves the plain single clip document and expects acceptance. That shows the
  // transition, sound and speed refusals come from the one change made to that same base.
  const Case cases[] = {
      {"a text overlay", with_text(media, false).doc, "text", "D3D11 v1 contains an unsupported visual layer"},
      {"a plain caption beside a text", with_text(media, true).doc, "text",
       "D3D11 v1 contains an unsupported visual layer"},
      {"captions without the page's pictures", captions_only.doc, "captions",
       "D3D11 v1 track kind caption is not implemented"},
      {"a transition", transition.doc, "transition", "D3D11 v1 does not implement transitions"},
      {"edited sound", panned.doc, "sound", "D3D11 audio must be unmodified"},
      {"a faster clip", faster.doc, "speed", "D3D11 v1 does not implement retiming"},
      {"nothing refused", single_clip_doc(media, 2000000).doc, "<accepted>", ""},
  };
  // The checks in the loop are not fatal, so one failing row does not hide the rest. The code
  // check also prints the message received, which tells which rule answered instead.
  for (const Case& c : cases) {
    const Named got = named(c.doc);
    EXPECT_EQ(got.code, c.code) << c.name << ": " << got.message;
    EXPECT_EQ(got.message, c.message) << c.name;
  }
}

}  // namespace vexlo::nle::testing
