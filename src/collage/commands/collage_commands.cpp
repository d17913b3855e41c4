#include "collage_commands.h"

#include "vexlo/collage/composition.h"
#include "vexlo/collage/item_edits.h"

namespace vexlo::collage {
namespace {

using commands::args;
using commands::Mode;
using commands::Reply;

Language language_of(const GroupService& service) {
  return service.language ? service.language() : Language::English;
}

Reply status_reply(Result<ScreenshotGroupStatus> result) {
  if (!result) return Reply::reject(commands::rejection_text(result.error()));
  return Reply::json_text(screenshot_group_status_to_json(result.value()));
}

// One edit through the frame: a token, then the operation under the group lock.
Reply run(GroupService& service, const GroupState::Operation& operation) {
  auto token = service.state->begin_mutation();
  if (!token) return Reply::reject(commands::rejection_text(token.error()));
  return status_reply(service.state->run_edit(token.value(), language_of(service), operation));
}

Reply get_status(GroupService& service) {
  return Reply::json_text(screenshot_group_status_to_json(service.state->status()));
}
Reply undo(GroupService& service) { return status_reply(service.state->undo(language_of(service))); }
Reply redo(GroupService& service) { return status_reply(service.state->redo(language_of(service))); }
std::uint64_t clear(GroupService& service) { return service.state->clear(); }

Reply set_locked(GroupService& service, std::uint64_t id, bool locked) {
  return run(service, [=](ScreenshotGroup& g, Language) { return set_group_item_locked(g, id, locked); });
}
Reply remove(GroupService& service, std::uint64_t id) {
  return run(service, [=](ScreenshotGroup& g, Language l) { return remove_group_item(g, id, l); });
}
Reply auto_layout(GroupService& service) { return run(service, &auto_layout_group); }
Reply resize_canvas(GroupService& service, std::uint32_t width, std::uint32_t height) {
  return run(service, [=](ScreenshotGroup& g, Language l) { return resize_group_canvas(g, width, height, l); });
}
Reply set_canvas_fixed(GroupService& service, bool fixed) {
  return run(service, [=](ScreenshotGroup& g, Language l) { return set_group_canvas_fixed(g, fixed, l); });
}
Reply crop_canvas(GroupService& service, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                  std::uint32_t height) {
  return run(service, [=](ScreenshotGroup& g, Language l) { return crop_group_canvas(g, x, y, width, height, l); });
}
Reply move(GroupService& service, std::uint64_t id, std::int64_t x, std::int64_t y) {
  return run(service, [=](ScreenshotGroup& g, Language l) { return move_group_item(g, id, x, y, l); });
}
Reply resize(GroupService& service, std::uint64_t id, std::int64_t x, std::int64_t y, std::uint32_t width,
             std::uint32_t height) {
  return run(service,
             [=](ScreenshotGroup& g, Language l) { return resize_group_item(g, id, x, y, width, height, l); });
}
Reply rotate(GroupService& service, std::uint64_t id, double degrees) {
  return run(service, [=](ScreenshotGroup& g, Language l) { return rotate_group_item(g, id, degrees, l); });
}
Reply crop(GroupService& service, std::uint64_t id, std::uint32_t x, std::uint32_t y, std::uint32_t width,
           std::uint32_t height) {
  return run(service, [=](ScreenshotGroup& g, Language l) { return crop_group_item(g, id, x, y, width, height, l); });
}
Reply merge(GroupService& service, std::vector<std::uint64_t> ids) {
  return run(service, [ids = std::move(ids)](ScreenshotGroup& g, Language l) { return merge_group_items(g, ids, l); });
}
Result<std::string> item_data_url(GroupService& service, std::uint64_t id) {
  return service.state->item_data_url(id);
}

}  // namespace

void register_collage_commands(commands::CommandTable& table) {
  table.add("get_screenshot_group_status", Mode::Main, &get_status);
  table.add("undo_screenshot_group", Mode::Main, &undo);
  table.add("redo_screenshot_group", Mode::Main, &redo);
  table.add("clear_screenshot_group", Mode::Main, &clear);
  table.add("set_screenshot_group_item_locked", Mode::Blocking, args("id", "locked"), &set_locked);
  table.add("remove_screenshot_group_item", Mode::Blocking, args("id"), &remove);
  table.add("auto_layout_screenshot_group", Mode::Blocking, &auto_layout);
  table.add("resize_screenshot_group_canvas", Mode::Blocking, args("width", "height"), &resize_canvas);
  table.add("set_screenshot_group_canvas_fixed", Mode::Blocking, args("fixed"), &set_canvas_fixed);
  table.add("crop_screenshot_group_canvas", Mode::Blocking, args("x", "y", "width", "height"), &crop_canvas);
  table.add("move_screenshot_group_item", Mode::Blocking, args("id", "x", "y"), &move);
  table.add("resize_screenshot_group_item", Mode::Blocking, args("id", "x", "y", "width", "height"), &resize);
  table.add("rotate_screenshot_group_item", Mode::Blocking, args("id", "degrees"), &rotate);
  table.add("crop_screenshot_group_item", Mode::Blocking, args("id", "x", "y", "width", "height"), &crop);
  table.add("merge_screenshot_group_items", Mode::Blocking, args("ids"), &merge);
  table.add("get_screenshot_group_item_data_url", Mode::Blocking, args("id"), &item_data_url);
}

}  // namespace vexlo::collage
