// Documents: fonts checked at opening, slot changes with their limits,
// normalisation, slot JSON and serials.
#include <gtest/gtest.h>

#include "test_documents.h"
#include "vexlo/lottie/document.h"
#include "vexlo/lottie/fonts.h"

namespace vexlo::lottie {
namespace {

// Layer 0 holds the text slot "title" and layer 1 the colour slot "bg". The text names the font
// DocSans, so the document opens only once that font is registered.
json::Value slotted_document() {
  json::Value text = {{"ty", 5}, {"ip", 0}, {"op", 30}, {"st", 0}, {"ks", json::Value::object()},
                      {"t", {{"d", {{"sid", "title"}, {"k", {{{"t", 0}, {"s", {{"t", "Hi"}, {"f", "DocSans"}, {"s", 20}}}}}}}}}}};
  json::Value bg = testing::rect_layer(0, 0, 10, 10, {1, 0, 0});
  bg["shapes"][1]["c"]["sid"] = "bg";
  return testing::composition(10, 10, {text, bg});
}

// Call register_doc_sans first, or opening fails on the missing font.
LottieDocument open_slotted() {
  RejectExternalLottieAssets refuse;
  auto doc = open_lottie_document(slotted_document().dump(), refuse);
  EXPECT_TRUE(doc.ok()) << doc.error().message;
  return std::move(doc).value();
}

// The static initialiser runs once per process, however many tests call this. Each test that needs
// the font calls it, so the tests work alone and in any order. A failing ASSERT leaves only this
// helper, not the calling test.
void register_doc_sans() {
  static const bool done = [] {
    FILE* f = std::fopen("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb");
    std::string bytes;
    char buf[65536];
    // Only the n bytes just read are appended, so a short last block adds nothing stale from the
    // buffer.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    return register_lottie_font("DocSans", bytes).ok();
  }();
  ASSERT_TRUE(done);
}

TEST(LottieDocument, OpeningNeedsTheRegisteredFont) {
  RejectExternalLottieAssets refuse;
  json::Value doc = slotted_document();
  // A name that no test registers keeps the result independent of which tests ran before.
  doc["layers"][0]["t"]["d"]["k"][0]["s"]["f"] = "Missing Font";
  auto r = open_lottie_document(doc.dump(), refuse);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "font \"Missing Font\" is not registered");
}

TEST(LottieDocument, TimingComesFromTheDocument) {
  register_doc_sans();
  LottieDocument doc = open_slotted();
  EXPECT_EQ(doc.width, 10u);
  EXPECT_FLOAT_EQ(doc.frame_rate, 30);
  EXPECT_FLOAT_EQ(doc.frame_count, 30);
  // 30 frames at 30 a second last one second.
  EXPECT_FLOAT_EQ(doc.duration, 1);
  // The pointer stays null while no slot has been set, so it must be checked before it is read.
  EXPECT_EQ(doc.slot_json, nullptr);
}

TEST(LottieDocument, TextSlotLimitsAndNormalisation) {
  register_doc_sans();
  LottieDocument doc = open_slotted();
  EXPECT_TRUE(set_lottie_text(doc, "title", std::string(4096, 'x')).ok());
  // 4096 bytes are still accepted; the first refused length is 4097.
  auto over = set_lottie_text(doc, "title", std::string(4097, 'x'));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "limit exceeded: text slot bytes is 4097, maximum is 4096");
  // Measured before normalisation: 2048 CR LF pairs are 4096 bytes.
  std::string crlf;
  for (int i = 0; i < 2048; ++i) crlf += "\r\n";
  EXPECT_TRUE(set_lottie_text(doc, "title", crlf).ok());
  // Each pair becomes a single CR, so the stored text is half as long as the text that was
  // measured.
  EXPECT_EQ(doc.text_overrides["title"], std::string(2048, '\r'));

  // The serial and the slot JSON are saved to show that a refused change leaves the document as it
  // was.
  const std::uint64_t serial = doc.serial;
  const std::string slot_json = *doc.slot_json;
  // The explicit length 3 keeps the NUL inside the string; without it the literal would end after
  // "a".
  auto nul = set_lottie_text(doc, "title", std::string("a\0b", 3));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().message, "invalid text: text must not contain NUL");
  EXPECT_EQ(doc.serial, serial);
  EXPECT_EQ(*doc.slot_json, slot_json);

  // CR LF, a lone LF and a lone CR each become one CR.
  ASSERT_TRUE(set_lottie_text(doc, "title", "a\r\nb\nc\rd").ok());
  EXPECT_EQ(doc.text_overrides["title"], "a\rb\rc\rd");
  // Slots are typed: a name that exists as a colour slot is still unknown to the text setter, and
  // the other way round.
  EXPECT_EQ(set_lottie_text(doc, "bg", "x").error().message, "document has no text slot \"bg\"");
  EXPECT_EQ(set_lottie_colour(doc, "title", 1, 2, 3).error().message, "document has no colour slot \"title\"");
}

TEST(LottieDocument, SlotJsonAndSerials) {
  register_doc_sans();
  LottieDocument doc = open_slotted();
  const std::uint64_t opened = doc.serial;
  ASSERT_TRUE(set_lottie_colour(doc, "bg", 255, 0, 128).ok());
  EXPECT_GT(doc.serial, opened);
  // Channels are divided by 255, so 128 becomes 0.50196 and 255 becomes 1.0.
  EXPECT_EQ(*doc.slot_json, R"({"bg":{"p":{"a":0,"k":[1.0,0.0,0.5019607843137255]}}})");
  const std::uint64_t coloured = doc.serial;
  ASSERT_TRUE(set_lottie_text(doc, "title", "Same").ok());
  const std::uint64_t first = doc.serial;
  // Setting the same text again still raises the serial, which therefore counts successful changes
  // and does not compare contents.
  ASSERT_TRUE(set_lottie_text(doc, "title", "Same").ok());
  EXPECT_GT(first, coloured);
  EXPECT_GT(doc.serial, first);
  // Both overrides are present, the earlier colour included. The text entry keeps the font and
  // size of the document's own style and replaces only its text.
  EXPECT_EQ(*doc.slot_json,
            R"({"bg":{"p":{"a":0,"k":[1.0,0.0,0.5019607843137255]}},)"
            R"("title":{"p":{"k":[{"s":{"f":"DocSans","s":20,"t":"Same"},"t":0}]}}})");
}

}  // namespace
}  // namespace vexlo::lottie
