// The OCR text group, last result and admission; the recognition service
// over scripted readings with a recording clipboard; model folder status.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "test_images.h"
#include "vexlo/ocr/ocr.h"
#include "vexlo/ocr/text/ocr_text_group.h"
#include "vexlo/ocr/text/recognition_service.h"

namespace vexlo::ocr {
namespace {

// Scripted text blocks stand in for the recogniser, so the group state and the delivery steps can
// be checked without real models. A Service owns the state, the recorded clipboard and the usage
// count; its run keeps the blocks and hands run_selection_ocr hooks that read from and write back
// to that same Service. A group capture needs its context from prepare_capture_context before the
// run, because clearing the group in between makes the result undeliverable. The model status
// tests work on files in a folder under VEXLO_TEST_TMP, which must be set.
OcrTextBlock block(std::string text, float confidence, float y) {
  OcrTextBlock b;
  b.text = std::move(text);
  b.confidence = confidence;
  b.x = 0, b.y = y, b.width = 200, b.height = 20;
  return b;
}

// The function from sink() holds a pointer to this object, so an Events must stay in place for as
// long as the sink is in use.
struct Events {
  std::vector<std::string> payloads;
  std::function<void(const std::string&)> sink() {
    return [this](const std::string& p) { payloads.push_back(p); };
  }
};

TEST(OcrTextGroup, ClearingAndStatus) {
  OcrTextState state;
  Events events;
  // Clearing an empty group still sends one notification and returns 0, the number of entries
  // removed.
  EXPECT_EQ(state.clear_ocr_text_group(events.sink()), 0u);
  ASSERT_EQ(events.payloads.size(), 1u);
  EXPECT_EQ(events.payloads[0],
            R"({"status":{"text":null,"items":0,"characters":0},"hasLastResult":false})");

  state.with_group([](OcrTextGroupData& g) {
    // The generation counts clears, empty ones included: it began at 0 and the clear above made it
    // 1.
    EXPECT_EQ(g.generation, 1u);
    // Key 7 goes in before key 3 to show that the text follows key order, not insertion order.
    g.entries[7] = "Мир";
    g.entries[3] = "Hello";
  });
  const auto status = state.group_status();
  EXPECT_EQ(status.text, "Hello\n\nМир");
  EXPECT_EQ(status.items, 2u);
  // "Hello" has 5, the blank-line separator 2 and "Мир" 3, giving 10; counting UTF-8 bytes would
  // give 13, as each Cyrillic letter takes two.
  EXPECT_EQ(status.characters, 10u);  // characters, not bytes
  EXPECT_EQ(write_ocr_group_status_json(status), R"({"text":"Hello\n\nМир","items":2,"characters":10})");

  // A last result equal to the group's text goes with the group; another stays.
  state.set_last_result("Hello\n\nМир");
  EXPECT_EQ(state.clear_ocr_text_group(events.sink()), 2u);
  EXPECT_FALSE(state.last_result());
  EXPECT_NE(events.payloads.back().find(R"("hasLastResult":false)"), std::string::npos);
  state.with_group([](OcrTextGroupData& g) { g.entries[0] = "x"; });
  state.set_last_result("different");
  state.clear_ocr_text_group(events.sink());
  EXPECT_EQ(state.last_result(), "different");
  EXPECT_NE(events.payloads.back().find(R"("hasLastResult":true)"), std::string::npos);
}

TEST(OcrTextGroup, CaptureContexts) {
  OcrTextState state;
  Events events;
  const auto a = state.prepare_capture_context(true, events.sink());
  const auto b = state.prepare_capture_context(true, events.sink());
  // The first number is the group's generation, the second the key that fixes the capture's place
  // in the text. Preparing a group capture clears nothing, so no event follows.
  EXPECT_EQ(a, (OcrCaptureContext{0, 0, true}));
  EXPECT_EQ(b, (OcrCaptureContext{0, 1, true}));
  EXPECT_TRUE(events.payloads.empty());
  // A single recognition clears the group when it starts; keys never reset.
  const auto single = state.prepare_capture_context(false, events.sink());
  // A single recognition has key 0 but takes none from the counter: after keys 0 and 1 the next
  // group capture gets 2, now in generation 1.
  EXPECT_EQ(single, (OcrCaptureContext{1, 0, false}));
  EXPECT_EQ(events.payloads.size(), 1u);
  EXPECT_EQ(state.prepare_capture_context(true, events.sink()), (OcrCaptureContext{1, 2, true}));
}

// The program's one last result (the capture side reads it through its
// services for the tray's copy-again).
TEST(OcrTextGroup, LastResultLeavesWithTheGroupsText) {
  OcrTextState state;
  state.set_last_result("Hello");
  EXPECT_EQ(state.last_result(), "Hello");
  state.with_group([](OcrTextGroupData& g) { g.entries[0] = "Hello"; });
  Events events;
  state.clear_ocr_text_group(events.sink());
  EXPECT_FALSE(state.last_result());  // the group's text left the last result too
  state.set_last_result("next");
  EXPECT_EQ(state.last_result(), "next");
}

// Declared early because the hooks hold a Service reference while Service::run creates the hooks;
// the hook bodies that use its fields therefore come after both types.
struct Service;

// Hooks around a scripted reading per run.
class ScriptedReading final : public UnbuiltSelectionOcrHooks {
 public:
  explicit ScriptedReading(Service& s) : s_(s) {}
  Result<OcrReader> engine() override;
  OcrTextSettings settings() override { return OcrTextSettings{"english", true}; }
  Status write_clipboard(const std::string& text) override;
  void count_recognition() override;

 private:
  Service& s_;
};

struct Service {
  OcrTextState state;
  std::vector<std::string> clipboard;
  bool clipboard_fails = false;
  int usage = 0;
  std::vector<OcrTextBlock> next_blocks;

  // The blocks must be stored before run_selection_ocr asks the hooks for an engine, since
  // engine() copies them from next_blocks. The hooks live only for this call, while the state
  // carries over from run to run.
  Result<SelectionResult> run(std::vector<OcrTextBlock> blocks, const OcrCaptureContext& context) {
    next_blocks = std::move(blocks);
    ScriptedReading hooks(*this);
    // The plain white image has no ink gaps, so glued-word splitting leaves the scripted texts
    // alone.
    return run_selection_ocr(state, hooks, test::solid_image(300, 100, 255, 255, 255), context);
  }
};

Result<OcrReader> ScriptedReading::engine() {
  // The captured image reads as the script says; every variant reads nothing.
  auto calls = std::make_shared<int>(0);
  return OcrReader([blocks = s_.next_blocks, calls](const ImageView&) -> Result<std::vector<OcrTextBlock>> {
    return (*calls)++ == 0 ? blocks : std::vector<OcrTextBlock>{};
  });
}

Status ScriptedReading::write_clipboard(const std::string& text) {
  // Returns before recording, so a failed write leaves the clipboard list unchanged.
  if (s_.clipboard_fails) return make_error("CLIPBOARD", "display is gone");
  s_.clipboard.push_back(text);
  return ok_status();
}

void ScriptedReading::count_recognition() { ++s_.usage; }

TEST(OcrRecognitionService, SingleRecognitionToClipboard) {
  Service service;
  const auto result = service.run({block("РС", 0.9f, 10), block("Hello   world", 0.95f, 40)}, {0, 0, false});
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->text, "PC\nHello world");  // English alphabet setting: РС → PC
  // "PC" is 2, the line break 1 and "Hello world" 11, with the run of three spaces already reduced
  // to one.
  EXPECT_EQ(result->characters, 14u);
  EXPECT_EQ(result->groupItems, 0u);
  EXPECT_EQ(service.clipboard, (std::vector<std::string>{"PC\nHello world"}));
  EXPECT_EQ(service.state.last_result(), "PC\nHello world");
  EXPECT_EQ(service.usage, 1);
}

TEST(OcrRecognitionService, GroupCapturesLandInKeyOrder) {
  Service service;
  Events events;
  std::vector<OcrCaptureContext> contexts;
  // All three keys are given out before any run, as when captures start in order but finish in
  // another.
  for (int i = 0; i < 3; ++i) contexts.push_back(service.state.prepare_capture_context(true, events.sink()));
  const char* texts[] = {"zero", "one", "two"};
  std::uint64_t last_items = 0;
  for (int key : {2, 0, 1}) {
    const auto result = service.run({block(texts[key], 0.95f, 10)}, contexts[key]);
    ASSERT_TRUE(result.ok()) << result.error().message;
    last_items = result->groupItems;
  }
  // Every delivery writes the whole group so far, not just the new text. Key 2 arrives first and
  // stands alone, key 0 then goes before it, and key 1 lands between them.
  EXPECT_EQ(service.clipboard, (std::vector<std::string>{"two", "zero\n\ntwo", "zero\n\none\n\ntwo"}));
  EXPECT_EQ(last_items, 3u);
  EXPECT_EQ(service.usage, 3);
}

TEST(OcrRecognitionService, FailuresAndTheirEffects) {
  Service service;
  Events events;
  // The group was cleared after the capture started: nothing delivered.
  const auto stale = service.state.prepare_capture_context(true, events.sink());
  service.state.clear_ocr_text_group(events.sink());
  // The context carries generation 0 while the clear has moved the group to 1, so the run is
  // refused before the clipboard or the count is touched.
  auto cleared = service.run({block("text", 0.9f, 10)}, stale);
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(cleared.error().message, "The group was already cleared, so the result was not added");
  EXPECT_TRUE(service.clipboard.empty());
  EXPECT_EQ(service.usage, 0);

  // Only white space recognised.
  auto empty = service.run({block(" \n ", 0.9f, 10)}, {0, 0, false});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message, "No text found");

  // A clipboard failure keeps the group entry but not the last result or the count.
  const auto context = service.state.prepare_capture_context(true, events.sink());
  service.clipboard_fails = true;
  auto failed = service.run({block("kept", 0.9f, 10)}, context);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "Could not write to the clipboard: display is gone");
  EXPECT_EQ(service.state.group_status().text, "kept");
  EXPECT_FALSE(service.state.last_result());
  EXPECT_EQ(service.usage, 0);
}

TEST(OcrRecognitionService, AverageConfidence) {
  Service service;
  const auto result = service.run({block("Alpha", 0.9f, 0), block("Bravo", 0.8f, 40), block("Charlie", 0.7f, 80),
                                   block("Delta", 0.6f, 120)},
                                  {0, 0, false});
  ASSERT_TRUE(result.ok());
  // The plain mean of the blocks: (0.9 + 0.8 + 0.7 + 0.6) / 4 = 0.75. Weighting by text length
  // would give about 0.745 and fail, because "Charlie" is longer than the others.
  EXPECT_NEAR(result->averageConfidence, 0.75f, 1e-6);
}

TEST(OcrModelStatusTest, FolderWithoutDictionaryIsNotReady) {
  const std::filesystem::path dir = std::filesystem::path(std::getenv("VEXLO_TEST_TMP")) / "models";
  std::filesystem::create_directories(dir);
  // Each temporary stream closes at the end of its statement, so the file is complete on disk
  // before the status is read.
  std::ofstream(dir / kDetectionModelFile) << "det";
  std::ofstream(dir / kRecognitionModelFile) << "rec";
  const auto status = get_model_status(dir);
  EXPECT_FALSE(status.ready);
  EXPECT_EQ(status.directory, dir.string());
  EXPECT_EQ(write_ocr_model_status_json(status),
            R"({"ready":false,"directory":")" + dir.string() + R"("})");

  // The recognition fails with the I/O error's own text, no prefix.
  const auto engine = load_ocr_engine(dir, Language::English);
  ASSERT_FALSE(engine.ok());
  // The two model files hold no real model either, yet the missing dictionary is the error
  // reported.
  EXPECT_EQ(engine.error().code, kOcrModelUnreadable);
  EXPECT_NE(engine.error().message.find("No such file or directory"), std::string::npos);
  EXPECT_EQ(engine.error().message.find(kDictionaryFile), std::string::npos) << engine.error().message;
  // The path travels as a typed detail of the error, since the message leaves the file name out.
  const OcrModelFile* file = detail_of<OcrModelFile>(engine.error());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->path, (dir / kDictionaryFile).string());

  std::ofstream(dir / kDictionaryFile) << "a\n";
  // Readiness does not prove that the models load: the same folder is ready here and fails to load
  // just below.
  EXPECT_TRUE(get_model_status(dir).ready);
  // Model bytes that are not a model: the localized load-failure prefix.
  const auto broken = load_ocr_engine(dir, Language::Russian);
  ASSERT_FALSE(broken.ok());
  // rfind with position 0 matches only at the start, so this checks for a prefix; the language
  // argument selects its wording.
  EXPECT_EQ(broken.error().message.rfind("Не удалось загрузить OCR: ", 0), 0u) << broken.error().message;
}

TEST(OcrRecognitionService, SettingsDocumentValues) {
  settings::Settings document;
  auto values = ocr_text_settings(document);
  EXPECT_EQ(values.ocrAlphabet, "auto");
  EXPECT_TRUE(values.preserveLineBreaks);
  document.ocrAlphabet = "english";
  document.preserveLineBreaks = false;
  // Read again after the change, so the check does not depend on the earlier values following the
  // document.
  values = ocr_text_settings(document);
  EXPECT_EQ(values.ocrAlphabet, "english");
  EXPECT_FALSE(values.preserveLineBreaks);
}

TEST(OcrModelStatusTest, NoResourceFolderMeansNoModelFolder) {
  EXPECT_EQ(resolve_ocr_model_paths(std::nullopt), std::filesystem::path());
  EXPECT_EQ(resolve_ocr_model_paths(std::filesystem::path("/opt/vexlo")), std::filesystem::path("/opt/vexlo/models"));
  // An empty folder path is reported as an empty string and as not ready, and loading from it
  // returns an error.
  const auto status = get_model_status({});
  EXPECT_FALSE(status.ready);
  EXPECT_EQ(status.directory, "");
  EXPECT_FALSE(load_ocr_engine({}, Language::English).ok());
}

}  // namespace
}  // namespace vexlo::ocr
