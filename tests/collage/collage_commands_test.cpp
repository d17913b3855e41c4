// The group's commands through the real command table and dispatcher.
#include <gtest/gtest.h>

#include <future>

#include "../media/no_host.h"
#include "collage_commands.h"
#include "collage_test_images.h"
#include "vexlo/collage/composition.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/core/base64.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/app/program_states.h"

namespace vexlo::collage {
namespace {

// Runs commands by name against one GroupState that the fixture also holds. A test can therefore
// edit the group directly through state_ and read the result back through a command, or the other
// way round.
class CollageCommands : public ::testing::Test {
 protected:
  // Members are built in declaration order, so table_, app_ and runtime_ exist before the
  // dispatcher that is given them. The commands are registered in the body, after the dispatcher
  // is built, and the calls below still find them.
  CollageCommands() : app_(host_), runtime_(1, 1), dispatcher_(table_, app_, runtime_) {
    register_collage_commands(table_, states_, states_, states_);
    // The service's language is Russian, so the translated refusals below are Russian, while edits
    // made straight on state_ pass their own language.
    states_.screenshot_group = std::make_shared<GroupService>(GroupService{state_, [] { return Language::Russian; }});
    states_.update_safety = std::make_shared<update_safety::UpdateSafety>(update_safety::UpdateSafety::create());
  }
  // The destructor body runs before any member is destroyed, so the runtime is shut down while the
  // dispatcher, table and states still exist.
  ~CollageCommands() override { runtime_.shutdown(); }

  // Sends one command and waits for its answer. The reply lambda holds `out` by reference, which
  // works because get() keeps this frame alive until the reply has set the value. Only the reply's
  // data is returned, so a refusal comes back as its text or code in the same string as a success.
  std::string call(const char* name, json::Value payload = json::Value::object()) {
    std::promise<std::string> out;
    commands::Call c;
    c.name = name;
    c.payload = std::move(payload);
    c.reply = commands::ReplyChannel([&](commands::Reply r) { out.set_value(r.data); });
    EXPECT_TRUE(dispatcher_.handle_command_call(std::move(c)));
    return out.get_future().get();
  }

  media::testing::NoHost host_;
  vexlo::app::ProgramStates states_;
  commands::App app_;
  commands::CommandTable table_;
  commands::TaskRuntime runtime_;
  commands::Dispatcher dispatcher_;
  std::shared_ptr<GroupState> state_ = std::make_shared<GroupState>();
};

// The elements of an initializer_list are const, so each value is copied into the object.
json::Value object(std::initializer_list<std::pair<const char*, json::Value>> fields) {
  auto v = json::Value::object();
  for (const auto& [k, val] : fields) v[k] = val;
  return v;
}

// One long sequence on one group: later steps rely on the ids 1, 2 and 3 and on the history left
// by the steps before them.
TEST_F(CollageCommands, StatusEditsUndoAndClear) {
  const std::string empty =
      R"({"items":[],"canvasWidth":0,"canvasHeight":0,"pixels":0,"folders":[],"canvasFixed":false})";
  EXPECT_EQ(call("get_screenshot_group_status"), empty);
  // Reading the status does not admit the group, so this copy is refused with a code. The undo
  // after it does admit it, though there is nothing to undo.
  EXPECT_EQ(call("copy_screenshot_group"), "COLLAGE_ADMISSION_REQUIRED");
  EXPECT_EQ(call("undo_screenshot_group"), empty);
  EXPECT_EQ(call("copy_screenshot_group"), "Группа снимков пуста");  // admitted by the undo, but empty

  // Two 100 x 100 squares become items 1 and 2 side by side: a 200 x 100 canvas, 20000 pixels.
  for (int i = 0; i < 2; ++i) {
    auto token = state_->begin_mutation();
    ASSERT_TRUE(state_->run_edit(token.value(), Language::English, [](ScreenshotGroup& g, Language l) {
      return append_group_image_item(g, make_pixels(test::solid(100, 100, 9)), "p", l);
    }));
  }
  const std::string two = call("get_screenshot_group_status");
  EXPECT_EQ(call("copy_screenshot_group"), two);
  EXPECT_NE(two.find(R"("canvasWidth":200,"canvasHeight":100,"pixels":20000)"), std::string::npos) << two;

  // The refusals have different reasons: this one is the distance of the move, the next the size
  // of the resulting group.
  EXPECT_EQ(call("move_screenshot_group_item", object({{"id", 1}, {"x", 32001}, {"y", 0}})),
            "Фрагмент перемещён слишком далеко");
  EXPECT_EQ(call("resize_screenshot_group_item",
                 object({{"id", 1}, {"x", 0}, {"y", 0}, {"width", 32000}, {"height", 32000}})),
            "Группа стала слишком большой. Уменьшите расстояния или сохраните и очистите её");
  // 10000 x 5001 is 50,010,000 pixels, one row more than the 50,000,000 the group accepts. This
  // text is English although the service's language is Russian.
  EXPECT_EQ(call("resize_screenshot_group_canvas", object({{"width", 10000}, {"height", 5001}})),
            "Invalid canvas size");
  // Undo has to give back the whole status text from before the rotation, and redo the rotated
  // one, character for character. Comparing with `two` also shows that the refused edits above
  // changed nothing.
  const std::string rotated = call("rotate_screenshot_group_item", object({{"id", 2}, {"degrees", 90.0}}));
  EXPECT_NE(rotated, two);
  EXPECT_EQ(call("undo_screenshot_group"), two);
  EXPECT_EQ(call("redo_screenshot_group"), rotated);
  EXPECT_EQ(call("reorder_screenshot_group_item", object({{"id", 1}, {"direction", "Front"}})),
            "Неизвестный порядок слоя");
  // Index 5 is past the end of a two-item list; item 1 then simply goes last, so its id appears
  // after that of item 2.
  const std::string stacked = call("set_screenshot_group_item_index", object({{"id", 1}, {"index", 5}}));
  EXPECT_LT(stacked.find(R"("id":2)"), stacked.find(R"("id":1)")) << stacked;
  // The spaces around the name are trimmed, and folders are numbered on their own: the first is 1
  // although an item 1 exists.
  const std::string grouped =
      call("create_screenshot_group_from_items", object({{"name", " Steps "}, {"itemIds", json::Value::array({1, 2})}}));
  EXPECT_NE(grouped.find(R"("folders":[{"id":1,"name":"Steps"}])"), std::string::npos) << grouped;
  EXPECT_EQ(call("create_screenshot_group_folder", object({{"name", "x"}, {"itemId", 9}})),
            "The group item was not found");
  const std::string loose = call("set_screenshot_group_item_folder", object({{"id", 2}, {"folderId", nullptr}}));
  EXPECT_NE(loose.find(R"("folderId":null)"), std::string::npos) << loose;
  EXPECT_EQ(call("add_screenshot_group_overlay", object({{"dataUrl", "no comma"}, {"x", 0}, {"y", 0}})),
            "Invalid collage overlay data");
  const auto dot = test::solid(3, 2, 1, 2, 3, 200);
  // The URL says jpeg but carries PNG bytes, and it is accepted: the declared type does not decide
  // how the picture is read.
  const std::string dot_url =
      "data:image/jpeg;base64," + encode_base64(capture::encode_png(dot.pixels.data(), 3, 2).value());
  // The refused overlay used up no id, so this one is 3. Its width and height come from the
  // decoded picture, as the request names only a position.
  const std::string overlaid = call("add_screenshot_group_overlay", object({{"dataUrl", dot_url}, {"x", 5}, {"y", 5}}));
  EXPECT_NE(overlaid.find(R"("id":3,"x":5,"y":5,"width":3,"height":2)"), std::string::npos) << overlaid;
  EXPECT_NE(overlaid.find(R"("kind":"overlay")"), std::string::npos) << overlaid;
  // The picture is 32001 pixels wide and item 99 does not exist. The size text is the one
  // expected, so the size is checked before the item is looked up.
  const auto wide = test::solid(32001, 1, 1);
  EXPECT_EQ(call("update_screenshot_group_item_geometry",
                 object({{"id", 99}, {"dataUrl", "x," + encode_base64(capture::encode_png(wide.pixels.data(), 32001, 1).value())},
                         {"x", 0}, {"y", 0}})),
            "Invalid layer size");
  // The metadata is carried as a string, not as nested JSON, so its quotes come back escaped.
  const std::string replaced = call("update_screenshot_group_item_image",
                                    object({{"id", 3}, {"dataUrl", dot_url}, {"metadataJson", "{\"v\":1}"}}));
  EXPECT_NE(replaced.find(R"("metadataJson":"{\"v\":1}")"), std::string::npos) << replaced;
  // These take back the image replacement and then the overlay. Items 1 and 2 remain, and the
  // clear answers with that count.
  ASSERT_TRUE(state_->undo(Language::English));
  ASSERT_TRUE(state_->undo(Language::English));
  EXPECT_EQ(call("clear_screenshot_group"), "2");
  EXPECT_EQ(call("get_screenshot_group_status"), empty);
  EXPECT_EQ(call("get_screenshot_group_item_data_url", object({{"id", 1}})), "The group item was not found");
}

}  // namespace
}  // namespace vexlo::collage
