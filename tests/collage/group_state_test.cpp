/*
 * Drives a GroupState the way a caller does: begin_mutation hands out a token, run_edit applies an
 * operation under it, and undo and redo step through the result. A change is judged from outside,
 * by the status JSON and the canvas pixels, while a fake clipboard records what each successful
 * copy delivered. The cases also pin down the limits of the history, what a clear does to tokens
 * and ids, and what stays in place when an operation or a copy fails.
 */
#include <gtest/gtest.h>

#include "collage_test_images.h"
#include "vexlo/collage/composition.h"
#include "vexlo/collage/group_state.h"
#include "vexlo/collage/item_content.h"
#include "vexlo/collage/item_edits.h"
#include "vexlo/collage/item_order.h"

namespace vexlo::collage {
namespace {

constexpr auto kEn = Language::English;

struct Clipboard {
  std::vector<std::uint8_t> last;
  int copies = 0;
  bool fail = false;
};

// The hook holds clip by reference, so the Clipboard must outlive the GroupState. Declaring clip
// before state gives that, since locals are destroyed in reverse order.
GroupHooks hooks_for(Clipboard& clip) {
  GroupHooks hooks;
  hooks.copy_to_clipboard = [&clip](const capture::RgbaImage& image) -> Status {
    // Returning before last and copies are touched means a failed copy leaves the previous picture
    // and count readable.
    if (clip.fail) return make_error("CLIPBOARD", "no owner");
    clip.last = image.pixels;
    ++clip.copies;
    return {};
  };
  return hooks;
}

// The image is moved into shared pixels once, outside the operation, so the returned operation can
// be run more than once without using up its picture. The preview is encoded inside it, so an
// encoding error refuses the whole edit.
GroupState::Operation add(capture::RgbaImage image) {
  auto pixels = make_pixels(std::move(image));
  return [pixels](ScreenshotGroup& group, Language language) -> Status {
    auto preview = encode_group_preview(*pixels);
    if (!preview) return preview.error();
    return append_group_image_item(group, pixels, preview.value(), language);
  };
}

// Takes a fresh token for every edit, which is why it also works after a clear. It is fixed to
// English; cases about old tokens or other languages call run_edit themselves.
Result<ScreenshotGroupStatus> edit(GroupState& state, const GroupState::Operation& op) {
  auto token = state.begin_mutation();
  if (!token) return token.error();
  return state.run_edit(token.value(), kEn, op);
}

// A null canvas reads as no pixels, so comparisons also work for a group that has nothing drawn.
std::vector<std::uint8_t> pixels_of(const std::shared_ptr<const capture::RgbaImage>& canvas) {
  return canvas ? canvas->pixels : std::vector<std::uint8_t>{};
}

std::string json(GroupState& state) { return screenshot_group_status_to_json(state.status()); }

TEST(GroupState, UndoRestoresEveryPixelAndRedoBringsTheEditBack) {
  Clipboard clip;
  GroupState state(hooks_for(clip));
  ASSERT_TRUE(edit(state, add(test::pattern(64, 48, 1))));
  ASSERT_TRUE(edit(state, add(test::pattern(40, 30, 2))));
  // Gives item 2 a folder and metadata before the round trips start, so that undo has to bring
  // back more than pictures and positions.
  ASSERT_TRUE(edit(state, [](ScreenshotGroup& g, Language) -> Status {
    g.record.folders.push_back({next_group_id(g.record.last_folder_id), "Шаги"});
    g.record.last_folder_id = g.record.folders.back().id;
    g.record.items[1].folder_id = g.record.last_folder_id;
    g.record.items[1].metadata = "{\"k\":1}";
    return {};
  }));
  // The order matters: all of these run on one state, and each is left applied by its redo, so
  // later operations act on the items earlier ones made. Those that look up items.back().id do so
  // when they run, not when the list is built.
  const std::vector<std::pair<std::string, GroupState::Operation>> edits = {
      {"rotate", [](ScreenshotGroup& g, Language l) { return rotate_group_item(g, 2, 33, l); }},
      {"resize", [](ScreenshotGroup& g, Language l) { return resize_group_item(g, 1, 5, 7, 91, 17, l); }},
      {"crop", [](ScreenshotGroup& g, Language l) { return crop_group_item(g, 2, 3, 4, 20, 10, l); }},
      {"canvas crop", [](ScreenshotGroup& g, Language l) { return crop_group_canvas(g, 10, 2, 60, 30, l); }},
      {"new picture", [](ScreenshotGroup& g, Language l) {
         return replace_group_item_image(g, 1, make_pixels(test::pattern(20, 26, 5)), "{\"v\":2}", l);
       }},
      {"new picture and place", [](ScreenshotGroup& g, Language l) {
         return replace_group_item_geometry(g, g.record.items.back().id, make_pixels(test::pattern(12, 9, 6)), -4, 11, std::nullopt, l);
       }},
      {"overlay", [](ScreenshotGroup& g, Language l) {
         return add_group_overlay_item(g, make_pixels(test::solid(9, 9, 1, 2, 3, 128)), "p", 5, 5, std::nullopt, "m", l);
       }},
      {"restack", [](ScreenshotGroup& g, Language l) { return set_group_item_index(g, g.record.items.back().id, 0, l); }},
      {"folder", [](ScreenshotGroup& g, Language) { return create_group_folder_from_items(g.record, "x", {g.record.items[0].id, g.record.items[1].id});
       }},
      {"import", add(test::pattern(33, 21, 9))},
      {"second import", add(test::pattern(17, 25, 4))},
      {"merge", [](ScreenshotGroup& g, Language l) { return merge_group_items(g, {1, 2, 3, 4, 5, 6, 7}, l); }},
      {"remove", [](ScreenshotGroup& g, Language l) { return remove_group_item(g, g.record.items.back().id, l); }},
  };
  for (const auto& [name, op] : edits) {
    const std::string before_json = json(state);
    // Holding the shared pointer keeps the old canvas alive while the state moves on to another,
    // so it can be compared later without copying it first.
    const auto before_canvas = state.canvas();
    auto done = edit(state, op);
    ASSERT_TRUE(done) << name << ": " << done.error().message;
    const std::string after_json = json(state);
    const auto after_canvas = state.canvas();
    // Without a visible change the undo comparison below would pass even if undo did nothing.
    ASSERT_NE(after_json, before_json) << name;

    ASSERT_TRUE(state.undo(kEn)) << name;
    EXPECT_EQ(json(state), before_json) << name;
    ASSERT_TRUE(state.canvas());
    EXPECT_EQ(pixels_of(state.canvas()), pixels_of(before_canvas)) << name;
    // Undo also sends the restored canvas to the clipboard, not just to the state.
    EXPECT_EQ(clip.last, pixels_of(before_canvas)) << name;

    ASSERT_TRUE(state.redo(kEn)) << name;
    EXPECT_EQ(json(state), after_json) << name;
    EXPECT_EQ(pixels_of(state.canvas()), pixels_of(after_canvas)) << name;
  }
}

TEST(GroupState, HistoryKeepsFiftyAndEmptyStepsReplyTheStatus) {
  Clipboard clip;
  GroupState state(hooks_for(clip));
  // Undo with no history is a success that replies the current status, and it copies nothing.
  const auto empty = state.undo(kEn);
  ASSERT_TRUE(empty);
  EXPECT_EQ(screenshot_group_status_to_json(empty.value()),
            R"({"items":[],"canvasWidth":0,"canvasHeight":0,"pixels":0,"folders":[],"canvasFixed":false})");
  EXPECT_EQ(clip.copies, 0);
  ASSERT_TRUE(edit(state, add(test::solid(10, 10, 1))));
  // One add and fifty moves make 51 edits, one more than the history holds, so the entry for the
  // add is dropped. A lone auto-sized item ends at the origin after each move, yet every move
  // still gets its own entry.
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(edit(state, [i](ScreenshotGroup& g, Language l) { return move_group_item(g, 1, i, 0, l); }));
  EXPECT_EQ(state.undo_depth(), 50u);
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(state.undo(kEn));
  EXPECT_EQ(state.status().items.size(), 1u);  // the first edit can no longer be undone
  // An undo on an empty history succeeds too, so it is this depth that shows all fifty calls
  // really stepped back.
  EXPECT_EQ(state.redo_depth(), 50u);
  ASSERT_TRUE(edit(state, [](ScreenshotGroup& g, Language) { return set_group_item_locked(g, 1, true); }));
  EXPECT_EQ(state.redo_depth(), 0u);  // an edit after undo empties redo
}

// An old token is refused for two different reasons. Right after the clear no mutation has been
// admitted, so admission is what is missing; once a new begin_mutation succeeds, the old token
// fails because its generation has passed.
TEST(GroupState, ClearEndsEarlierTokens) {
  GroupState state;
  auto token = state.begin_mutation();
  ASSERT_TRUE(token);
  ASSERT_TRUE(state.run_edit(token.value(), kEn, add(test::solid(5, 5, 1))));
  EXPECT_EQ(state.clear(), 1u);
  auto refused = state.run_edit(token.value(), kEn, add(test::solid(5, 5, 1)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "COLLAGE_ADMISSION_REQUIRED");
  ASSERT_TRUE(state.begin_mutation());
  refused = state.run_edit(token.value(), kEn, add(test::solid(5, 5, 1)));
  EXPECT_EQ(refused.error().code, "COLLAGE_GENERATION_CHANGED");
  // clear returns how many items it removed; zero here shows that neither refused edit added one.
  EXPECT_EQ(state.clear(), 0u);
  // Ids keep growing across a clear.
  ASSERT_TRUE(edit(state, add(test::solid(5, 5, 1))));
  // The first item had id 1, so 2 also shows that the refused edits used up no id.
  EXPECT_EQ(state.status().items[0].id, 2u);
}

TEST(GroupState, RefusedOperationLeavesNoEntry) {
  Clipboard clip;
  GroupState state(hooks_for(clip));
  ASSERT_TRUE(edit(state, add(test::solid(5, 5, 1))));
  // No item has id 7, so the operation itself fails after its token was accepted.
  auto refused = edit(state, [](ScreenshotGroup& g, Language l) { return move_group_item(g, 7, 0, 0, l); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(state.undo_depth(), 1u);
  EXPECT_EQ(state.redo_depth(), 0u);
}

// A picture that cannot reach the clipboard is the reply, in the user's
// language; the edit, undo or redo it followed stays done.
TEST(GroupState, ClipboardFailureIsTheReplyAndTheChangeStays) {
  struct Case {
    Language language;
    const char* text;
  };
  const Case cases[] = {
      {Language::Russian, "Не удалось скопировать группу снимков: no owner"},
      {Language::Ukrainian, "Не вдалося скопіювати групу знімків: no owner"},
      {Language::English, "Could not copy the capture group: no owner"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Clipboard clip;
    GroupState state(hooks_for(clip));
    ASSERT_TRUE(edit(state, add(test::solid(5, 5, 1))));
    // Set only after the first add, so that one entry with a good copy exists below the failing
    // one.
    clip.fail = true;
    auto token = state.begin_mutation();
    ASSERT_TRUE(token);
    auto added = state.run_edit(token.value(), c.language, add(test::solid(6, 5, 2)));
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message, c.text);
    EXPECT_EQ(state.status().items.size(), 2u);
    // The edit whose copy failed has its entry like any other, which lets the undo below go from
    // two items to one and the redo back to two.
    EXPECT_EQ(state.undo_depth(), 2u);
    auto undone = state.undo(c.language);
    ASSERT_FALSE(undone);
    EXPECT_EQ(undone.error().message, c.text);
    EXPECT_EQ(state.status().items.size(), 1u);
    auto redone = state.redo(c.language);
    ASSERT_FALSE(redone);
    EXPECT_EQ(redone.error().message, c.text);
    EXPECT_EQ(state.status().items.size(), 2u);
  }
}

TEST(GroupState, WithoutAClipboardEditsAndCopiesReplyTheStatus) {
  GroupState state;
  // Copying needs an earlier begin_mutation, whether or not a clipboard hook is set.
  auto copied = state.copy(kEn);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().code, "COLLAGE_ADMISSION_REQUIRED");
  ASSERT_TRUE(edit(state, add(test::solid(5, 5, 1))));
  copied = state.copy(kEn);
  ASSERT_TRUE(copied) << copied.error().message;
  EXPECT_EQ(copied->items.size(), 1u);
  auto undone = state.undo(kEn);
  ASSERT_TRUE(undone) << undone.error().message;
  EXPECT_EQ(undone->items.size(), 0u);
}

TEST(GroupState, HistoryEntriesShareThePixels) {
  // Fifty moves of a large item keep one copy of its pixels: entries hold
  // the record, not the images or the canvas.
  GroupState state;
  auto pixels = make_pixels(test::solid(400, 300, 1));
  ASSERT_TRUE(edit(state, [pixels](ScreenshotGroup& g, Language l) {
    return append_group_image_item(g, pixels, "p", l);
  }));
  for (int i = 0; i < 51; ++i)
    ASSERT_TRUE(edit(state, [i](ScreenshotGroup& g, Language l) { return move_group_item(g, 1, i, i, l); }));
  // The append and 51 moves are 52 edits, two past the limit, so the fifty entries left all come
  // from moves and each refers to the item. A step that copied the pixels would make this count
  // smaller.
  EXPECT_EQ(pixels.use_count(), 1 + 1 + 50);  // ours, the group's, one per entry
}

}  // namespace
}  // namespace vexlo::collage
