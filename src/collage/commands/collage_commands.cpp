/*
 * Binds the collage's command names to handlers that edit, save, copy and extend the screenshot
 * group. An edit takes a mutation token from the group state, runs an operation on the group
 * through run_edit and answers with the new status as JSON, or with a rejection text. Edits that
 * carry a picture decode it between those two steps. Saving and copying also hold a publication
 * lease, which has to be finished or handed on along every path after it is taken. The handlers
 * keep no state of their own; it lives in the service and the state objects given at registration.
 */
#include "collage_commands.h"

#include "vexlo/capture/recent_media_actions.h"
#include "vexlo/collage/composition.h"
#include "vexlo/collage/group_roads.h"
#include "vexlo/collage/item_content.h"
#include "vexlo/collage/item_edits.h"
#include "vexlo/collage/item_order.h"
#include "vexlo/platform/folder_dialog.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/update_safety/native_publication.h"
#include "vexlo/settings/settings_states.h"
#include "vexlo/update_safety/update_safety_states.h"
#include "collage_states.h"

namespace vexlo::collage {
namespace {

using commands::App;
using commands::args;
using commands::Mode;
using commands::Reply;

Language language_of(const GroupService& service) {
  return service.language();
}

// The common end of the handlers that change the group: success sends the whole status back, so
// the caller needs no second request to see the result.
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

// Only reads the status, so it takes no token.
Reply get_status(GroupService& service) {
  return Reply::json_text(screenshot_group_status_to_json(service.state->status()));
}
// Undo and redo go straight to the group state, without a token from here or an operation of their
// own.
Reply undo(GroupService& service) { return status_reply(service.state->undo(language_of(service))); }
Reply redo(GroupService& service) { return status_reply(service.state->redo(language_of(service))); }
// Answers with the plain number the state returns, not with a status.
std::uint64_t clear(GroupService& service) { return service.state->clear(); }

// The language parameter is unnamed because this edit makes no use of it.
Reply set_locked(GroupService& service, std::uint64_t id, bool locked) {
  return run(service, [=](ScreenshotGroup& g, Language) { return set_group_item_locked(g, id, locked); });
}
Reply remove(GroupService& service, std::uint64_t id) {
  return run(service, [=](ScreenshotGroup& g, Language l) { return remove_group_item(g, id, l); });
}
// Already has the signature of an operation, so it is passed as it is, without a lambda to bind
// arguments.
Reply auto_layout(GroupService& service) { return run(service, &auto_layout_group); }
Reply resize_canvas(GroupService& service, std::uint32_t width, std::uint32_t height) {
  return run(service, [=](ScreenshotGroup& g, Language l) { return resize_group_canvas(g, width, height, l); });
}
Reply set_canvas_fixed(GroupService& service, bool fixed) {
  return run(service, [=](ScreenshotGroup& g, Language l) { return set_group_canvas_fixed(g, fixed, l); });
}
// Works on the canvas as a whole and so takes no item id, unlike crop below.
Reply crop_canvas(GroupService& service, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                  std::uint32_t height) {
  return run(service, [=](ScreenshotGroup& g, Language l) { return crop_group_canvas(g, x, y, width, height, l); });
}
// The position is signed, so negative coordinates reach the edit; width and height in the other
// commands are unsigned.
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
// The list is moved into the operation, which then owns it.
Reply merge(GroupService& service, std::vector<std::uint64_t> ids) {
  return run(service, [ids = std::move(ids)](ScreenshotGroup& g, Language l) { return merge_group_items(g, ids, l); });
}
// The payload is decoded before the edit frame takes the group lock (and
// after the token, so an edit landing meanwhile refuses it); a failure
// there touches nothing. An overlay also needs pixels and its preview.
using PictureEdit = std::function<Status(ScreenshotGroup&, Language, const Pixels&, const std::string& preview)>;
// Each step must succeed before the next: token, decoding, for an overlay the size check and the
// preview, then the edit. The overlay flag also selects the text used for a payload that cannot be
// decoded.
Reply picture_edit(GroupService& service, const std::string& data_url, bool overlay, const PictureEdit& edit) {
  auto token = service.state->begin_mutation();
  if (!token) return Reply::reject(commands::rejection_text(token.error()));
  auto image = decode_layer_data_url(data_url, overlay ? "Invalid collage overlay data" : "Invalid layer data");
  if (!image) return Reply::reject(commands::rejection_text(image.error()));
  std::string preview;
  if (overlay) {
    // Tested before the preview is made, so a picture without pixels is never given to the
    // encoder.
    if (image->width == 0 || image->height == 0) return Reply::reject("The collage overlay is empty");
    auto made = encode_group_preview(image.value());
    if (!made) return Reply::reject(commands::rejection_text(made.error()));
    preview = std::move(made).value();
  }
  Pixels pixels = make_pixels(std::move(image).value());
  // Captures the locals by reference, so the operation must have run by the time this function
  // returns. It must not be kept for later.
  return status_reply(service.state->run_edit(token.value(), language_of(service), [&](ScreenshotGroup& g, Language l) {
    return edit(g, l, pixels, preview);
  }));
}
// Replaces the picture only; no position is passed on. Without an overlay the preview is an empty
// string, which the callback ignores.
Reply update_image(GroupService& service, std::uint64_t id, const std::string& data_url,
                   std::optional<std::string> metadata) {
  return picture_edit(service, data_url, false, [&](ScreenshotGroup& g, Language l, const Pixels& p, const std::string&) {
    return replace_group_item_image(g, id, p, metadata, l);
  });
}
// Picture and position change in one edit, so no state is seen with the new picture at the old
// place, as two separate commands would allow.
Reply update_geometry(GroupService& service, std::uint64_t id, const std::string& data_url, std::int64_t x,
                      std::int64_t y, std::optional<std::string> metadata) {
  return picture_edit(service, data_url, false, [&](ScreenshotGroup& g, Language l, const Pixels& p, const std::string&) {
    return replace_group_item_geometry(g, id, p, x, y, metadata, l);
  });
}
// The one picture edit that passes true, so it alone gets a preview and refuses an empty picture.
Reply add_overlay(GroupService& service, const std::string& data_url, std::int64_t x, std::int64_t y,
                  std::optional<std::string> kind, std::optional<std::string> metadata) {
  return picture_edit(service, data_url, true,
                      [&](ScreenshotGroup& g, Language l, const Pixels& p, const std::string& preview) {
                        return add_group_overlay_item(g, p, preview, x, y, kind, metadata, l);
                      });
}
// Three commands change the stacking order: this one by absolute index, place_relative against
// another item, and reorder by a direction word that is passed on unchecked by the handler.
Reply set_index(GroupService& service, std::uint64_t id, std::uint64_t index) {
  return run(service, [=](ScreenshotGroup& g, Language l) { return set_group_item_index(g, id, index, l); });
}
Reply place_relative(GroupService& service, std::uint64_t id, std::uint64_t target_id, bool above) {
  return run(service,
             [=](ScreenshotGroup& g, Language l) { return place_group_item_relative(g, id, target_id, above, l); });
}
Reply reorder(GroupService& service, std::uint64_t id, std::string direction) {
  return run(service, [id, direction = std::move(direction)](ScreenshotGroup& g, Language l) {
    return reorder_group_item(g, id, direction, l);
  });
}
// The folder edits work on the group's record alone and receive no language. An item id is
// optional here, so the command also works without naming an item.
Reply create_folder(GroupService& service, std::string name, std::optional<std::uint64_t> item_id) {
  return run(service, [name = std::move(name), item_id](ScreenshotGroup& g, Language) {
    return create_group_folder(g.record, name, item_id);
  });
}
Reply folder_from_items(GroupService& service, std::string name, std::vector<std::uint64_t> ids) {
  return run(service, [name = std::move(name), ids = std::move(ids)](ScreenshotGroup& g, Language) {
    return create_group_folder_from_items(g.record, name, ids);
  });
}
Reply rename_folder(GroupService& service, std::uint64_t folder_id, std::string name) {
  return run(service, [folder_id, name = std::move(name)](ScreenshotGroup& g, Language) {
    return rename_group_folder(g.record, folder_id, name);
  });
}
// An absent folder id is passed on as it is, so the edit itself must handle the case of no folder.
Reply set_folder(GroupService& service, std::uint64_t id, std::optional<std::uint64_t> folder_id) {
  return run(service, [=](ScreenshotGroup& g, Language) { return set_group_item_folder(g.record, id, folder_id); });
}
// Returns the text or the error directly instead of building a reply, and takes no token because
// the group is not edited.
Result<std::string> item_data_url(GroupService& service, std::uint64_t id) {
  return service.state->item_data_url(id);
}

const LocalizedText kImportTitle{"Добавить изображения в коллаж", "Додати зображення до колажу",
                                 "Add images to collage"};

// Hands out a snapshot, so a command works with one set of values even if the settings change
// while it runs.
Result<settings::Settings> settings_of(App&, settings::SettingsStates& settings_states) {
  auto state = settings_states.settings;
  if (!state) return make_error("SETTINGS_UNAVAILABLE", "The settings are not available");
  return state->snapshot();
}

// The composed picture as a new file in the screenshot folder.
Result<std::string> save(App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, GroupService& service) {
  auto safety = safety_states.update_safety;
  if (!safety) return make_error("PUBLICATION_UNAVAILABLE", "PUBLICATION_UNAVAILABLE");
  VX_ASSIGN_OR_RETURN(update_safety::UpdateLease lease, update_safety::publish_native_image(*safety));
  auto settings = settings_of(app, settings_states);
  if (!settings) {
    // Nothing will be published, so the lease is given back first. If that fails, its error is
    // returned in place of the settings error.
    VX_TRY(update_safety::finish_native_image_publication(std::move(lease)));
    return settings.error();
  }
  // Ownership of the lease moves into this call; it must not be finished again here.
  return save_group_image_file(*service.state, settings.value(), std::move(lease), *safety);
}

// The picture onto the clipboard again, under a publication lease like a save.
Reply copy_group(App&, update_safety::UpdateSafetyStates& safety_states, GroupService& service) {
  auto safety = safety_states.update_safety;
  if (!safety) return Reply::reject("PUBLICATION_UNAVAILABLE");
  auto lease = update_safety::publish_native_image(*safety);
  if (!lease) return Reply::reject(commands::rejection_text(lease.error()));
  // The outcome is held back until the lease is finished, so a failed copy releases it as well. A
  // failure to finish outranks the result of the copy, even a successful one.
  auto copied = service.state->copy(language_of(service));
  if (auto finished = update_safety::finish_native_image_publication(std::move(lease).value()); !finished)
    return Reply::reject(commands::rejection_text(finished.error()));
  return status_reply(std::move(copied));
}

// Files chosen in the open chooser, appended as one step; null when the
// user chose none.
Reply import_images(App& app, GroupService& service) {
  // Read once, so the chooser's title and the edit use the same language even if it is changed
  // while the chooser is open.
  const Language language = language_of(service);
  auto chosen = platform::choose_open_files_and_wait(app.main_loop(), std::string(kImportTitle.in(language)),
                                                     "Images", {"png", "jpg", "jpeg", "webp", "bmp"}, true);
  // Choosing nothing is not an error: the reply is null instead of a rejection, and the group is
  // left alone.
  if (chosen.empty()) return Reply::null();
  // The same argument is named replace in recent_layer; false keeps the existing layers.
  return status_reply(run_layer_command(*service.state, chosen, false, language));
}

// A recent screenshot, checked against the recent list's folders first.
Reply recent_layer(App& app, settings::SettingsStates& settings_states, GroupService& service, const std::string& path, bool replace) {
  auto settings = settings_of(app, settings_states);
  if (!settings) return Reply::reject(commands::rejection_text(settings.error()));
  auto resolved = capture::resolve_recent_image_path(settings.value(), path);
  if (!resolved) return Reply::reject(commands::rejection_text(resolved.error()));
  // Uses the resolved path, not the text the caller sent, so what was checked is also what is
  // loaded.
  return status_reply(run_layer_command(*service.state, {resolved->string()}, replace, language_of(service)));
}
Reply add_recent(App& app, settings::SettingsStates& settings_states, GroupService& service, const std::string& path) {
  return recent_layer(app, settings_states, service, path, false);
}
Reply open_recent(App& app, settings::SettingsStates& settings_states, GroupService& service, const std::string& path) {
  return recent_layer(app, settings_states, service, path, true);
}

}  // namespace

// The command names are what callers send, so renaming one breaks them, while the handlers can be
// renamed freely.
void register_collage_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, CollageStates& collage_states) {
  auto rows = table.with(settings_states, safety_states, collage_states);
  // Handlers may return a reply, a plain number or a result holding text; these first four take no
  // arguments from the caller.
  rows.add("get_screenshot_group_status", Mode::Main, &get_status);
  rows.add("undo_screenshot_group", Mode::Main, &undo);
  rows.add("redo_screenshot_group", Mode::Main, &redo);
  rows.add("clear_screenshot_group", Mode::Main, &clear);
  // The names in args stand for the handler's last parameters in the same order: "id" and "locked"
  // go with id and locked of set_locked. When a parameter is added or moved, its name here has to
  // follow.
  rows.add("set_screenshot_group_item_locked", Mode::Blocking, args("id", "locked"), &set_locked);
  rows.add("remove_screenshot_group_item", Mode::Blocking, args("id"), &remove);
  rows.add("auto_layout_screenshot_group", Mode::Blocking, &auto_layout);
  rows.add("resize_screenshot_group_canvas", Mode::Blocking, args("width", "height"), &resize_canvas);
  rows.add("set_screenshot_group_canvas_fixed", Mode::Blocking, args("fixed"), &set_canvas_fixed);
  rows.add("crop_screenshot_group_canvas", Mode::Blocking, args("x", "y", "width", "height"), &crop_canvas);
  rows.add("move_screenshot_group_item", Mode::Blocking, args("id", "x", "y"), &move);
  rows.add("resize_screenshot_group_item", Mode::Blocking, args("id", "x", "y", "width", "height"), &resize);
  rows.add("rotate_screenshot_group_item", Mode::Blocking, args("id", "degrees"), &rotate);
  rows.add("crop_screenshot_group_item", Mode::Blocking, args("id", "x", "y", "width", "height"), &crop);
  rows.add("merge_screenshot_group_items", Mode::Blocking, args("ids"), &merge);
  // The argument is called metadataJson for callers and metadata in the handler; the position
  // links them, not the name.
  rows.add("update_screenshot_group_item_image", Mode::Blocking, args("id", "dataUrl", "metadataJson"),
            &update_image);
  rows.add("update_screenshot_group_item_geometry", Mode::Blocking,
            args("id", "dataUrl", "x", "y", "metadataJson"), &update_geometry);
  rows.add("add_screenshot_group_overlay", Mode::Blocking, args("dataUrl", "x", "y", "kind", "metadataJson"),
            &add_overlay);
  rows.add("set_screenshot_group_item_index", Mode::Blocking, args("id", "index"), &set_index);
  rows.add("place_screenshot_group_item_relative", Mode::Blocking, args("id", "targetId", "above"),
            &place_relative);
  rows.add("reorder_screenshot_group_item", Mode::Blocking, args("id", "direction"), &reorder);
  rows.add("create_screenshot_group_folder", Mode::Blocking, args("name", "itemId"), &create_folder);
  // The name sent by callers says group, but the handler makes a folder from the listed items
  // inside the current group.
  rows.add("create_screenshot_group_from_items", Mode::Blocking, args("name", "itemIds"), &folder_from_items);
  rows.add("rename_screenshot_group_folder", Mode::Blocking, args("folderId", "name"), &rename_folder);
  rows.add("set_screenshot_group_item_folder", Mode::Blocking, args("id", "folderId"), &set_folder);
  // Takes nothing from the caller: the picture comes from the group state and the settings from
  // their own state.
  rows.add("save_screenshot_group", Mode::Blocking, &save);
  rows.add("copy_screenshot_group", Mode::Blocking, &copy_group);
  // Waits for the chooser on the main loop, so it runs off it.
  rows.add("import_screenshot_group_images", Mode::Blocking, &import_images);
  // This row and the next accept the same path argument and pass the same check; only the effect
  // on the existing layers differs.
  rows.add("add_recent_image_to_collage", Mode::Blocking, args("path"), &add_recent);
  rows.add("open_recent_image_in_workspace", Mode::Blocking, args("path"), &open_recent);
  rows.add("get_screenshot_group_item_data_url", Mode::Blocking, args("id"), &item_data_url);
}

}  // namespace vexlo::collage
