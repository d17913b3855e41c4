// Every command the pages call is a row of the program's table, and the
// rows whose work must stay off the main thread run where the pages'
// contract says: a body that blocks would stall every window otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexlo/app/command_catalog.h"
#include "vexlo/commands/table.h"
#include "vexlo/app/program_states.h"

namespace vexlo::commands {
namespace {

// The pages' commands, by the area that owns each body.
const std::vector<std::string>& page_commands() {
  // Built on the first call and kept until the program ends, so both tests share one list and the
  // loops can hold references into it. The names are plain text matched against the table, so a
  // spelling that differs by one letter counts as a missing command. When a page gains or loses a
  // command, change this list together with the expected size in the test below.
  static const std::vector<std::string> names = {
      // Start-up and windows
      "hide_presentation_launcher_menu_window", "hide_presentation_launcher_resize_handoff",
      "open_screenshot_group_item_in_editor", "prepare_recording_teleprompter_for_capture",
      "resolve_presentation_launcher_menu_direction", "set_presentation_launcher_menu_open",
      "set_presentation_launcher_resize_surface_hidden", "set_quick_overlay_resize_surface_hidden",
      "set_recording_camera_preview_interactive", "set_recording_teleprompter_interactive",
      "show_presentation_launcher_menu_window", "show_presentation_launcher_resize_handoff",
      "show_recording_teleprompter", "start_recording_camera_preview_drag", "start_recording_teleprompter_resize",
      // Command dispatch
      "get_screenshot_directory", "get_video_directory", "open_recent_media", "open_screenshot_directory",
      "open_video_directory", "reveal_recent_media",
      // Runtime services
      "get_usage_statistics",
      // Settings and shortcuts
      "choose_screenshot_directory", "choose_video_directory", "get_interface_language", "get_interface_theme",
      "get_settings", "get_settings_clipboard", "poll_print_screen_shortcut", "save_settings",
      "set_default_annotation_color", "set_settings_clipboard", "set_shortcut_recording",
      // Screenshot capture and quick overlay
      "add_recent_image_to_collage", "begin_capture", "begin_screenshot", "commit_quick_overlay_position",
      "complete_screenshot", "complete_selection", "copy_last_result", "copy_recent_image", "get_last_result",
      "get_overlay_frame", "get_overlay_payload", "get_quick_overlay_payload", "get_recent_screenshots",
      "get_recent_screenshots_revision", "hide_capture_overlays", "hide_quick_overlay_resize_handoff",
      "open_recent_image_in_workspace", "play_screenshot_feedback", "prepare_quick_overlay_expansion",
      "preview_quick_overlay_opacity", "run_quick_overlay_action", "set_quick_overlay_expanded",
      "show_quick_overlay_resize_handoff", "start_quick_overlay_drag", "start_recent_media_drag",
      // Screenshot groups
      "add_screenshot_group_overlay", "auto_layout_screenshot_group", "begin_group_capture", "begin_screenshot_group",
      "clear_group", "clear_screenshot_group", "copy_screenshot_group", "create_screenshot_group_folder",
      "create_screenshot_group_from_items", "crop_screenshot_group_canvas", "crop_screenshot_group_item",
      "get_group_status", "get_screenshot_group_item_data_url", "get_screenshot_group_status",
      "import_screenshot_group_images", "merge_screenshot_group_items", "move_screenshot_group_item",
      "place_screenshot_group_item_relative", "redo_screenshot_group", "remove_screenshot_group_item",
      "rename_screenshot_group_folder", "reorder_screenshot_group_item", "resize_screenshot_group_canvas",
      "resize_screenshot_group_item", "rotate_screenshot_group_item", "save_screenshot_group",
      "set_screenshot_group_canvas_fixed", "set_screenshot_group_item_folder", "set_screenshot_group_item_index",
      "set_screenshot_group_item_locked", "undo_screenshot_group", "update_screenshot_group_item_geometry",
      "update_screenshot_group_item_image",
      // Image editor back end
      "autosave_editor_v2_project", "choose_custom_arrow", "choose_custom_font", "clear_editor_v2_autosave",
      "copy_editor_v2_png", "editor_v2_update_changed", "editor_v2_update_mount", "import_application_font",
      "list_application_fonts", "load_editor_v2_user_library", "open_editor_v2_project", "recover_editor_v2_project",
      "recover_latest_editor_v2_project", "save_editor_v2_png", "save_editor_v2_project",
      "save_editor_v2_user_library",
      // Text recognition
      "get_model_status",
      // Screen recording engine
      "begin_quick_recording", "estimate_video_recording_size", "get_video_free_space", "get_video_runtime",
      "list_recoverable_video_sessions", "list_video_audio_devices", "recover_video_session",
      "set_video_microphone_muted", "set_video_recording_paused", "stop_video_recording",
      // Recording windows and webcam
      "cancel_capture", "cancel_presentation_launcher", "complete_video_selection", "hide_recording_camera_preview",
      "list_presentation_capture_targets", "mark_recording_overlay_ready", "nudge_recording_region",
      "recording_webcam_begin", "recording_webcam_finalize", "recording_webcam_recovery_export",
      "recording_webcam_recovery_list", "recording_webcam_update_close_receipt",
      "recording_webcam_update_close_validate", "recording_webcam_update_rollback_receipt",
      "recording_webcam_update_rollback_validate", "recording_webcam_write", "show_recording_camera_preview",
      "start_presentation_from_launcher", "start_recording_overlay_drag", "start_recording_region_gesture",
      // Teleprompter
      "delete_teleprompter_voice_model", "get_teleprompter_voice_models", "hide_recording_teleprompter",
      "install_teleprompter_voice_model", "save_teleprompter_settings", "start_recording_teleprompter_drag",
      "toggle_recording_teleprompter", "verify_teleprompter_voice_model",
      // Presentation projects
      "abort_presentation_export_file", "begin_presentation_export_file", "begin_presentation_recording",
      "choose_presentation_asset", "commit_presentation_export_file", "finish_presentation_export_file",
      "generate_presentation_captions", "get_presentation_project", "show_overlay", "update_presentation_project",
      "write_presentation_export_file",
      // Editor projects and workspace
      "get_latest_nle_project_path", "nle_abort_webcam_attachment", "nle_adopt_generated_captions",
      "nle_append_recovery_journal", "nle_begin_webcam_attachment", "nle_checkpoint_project",
      "nle_choose_project_path", "nle_close_workspace", "nle_consolidate_asset", "nle_consolidate_project",
      "nle_generate_proxy", "nle_open_project", "nle_open_workspace", "nle_probe_asset", "nle_relink_asset",
      "nle_save_preview_diagnostics", "nle_save_project", "nle_write_webcam_attachment",
      // Editor media jobs
      "nle_cancel_job", "nle_caption_font", "nle_create_project", "nle_evaluate_frame", "nle_get_job",
      "nle_reveal_export", "nle_reveal_preview_report", "nle_start_export",
      // Export planning
      "nle_choose_export_path", "nle_choose_media_paths", "nle_delete_caption_model",
      // Document saving and recovery
      "editor_v2_update_capabilities", "editor_v2_update_prepare", "editor_v2_update_retire", "editor_v2_update_save",
      "nle_finish_webcam_attachment", "nle_list_private_recovery", "nle_update_capabilities", "nle_update_changed",
      "nle_update_mount", "nle_update_prepare", "nle_update_retire", "nle_update_save", "reels_update_capabilities",
      "reels_update_changed", "reels_update_mount", "reels_update_prepare", "reels_update_retire",
      // Captions
      "nle_download_caption_model", "nle_generate_captions", "nle_get_caption_models", "nle_import_captions",
      // Reels
      "nle_detect_reels_silence", "nle_reels_choose_export_directory", "nle_reels_choose_project_directory",
      "nle_reels_create", "nle_reels_read", "nle_reels_save", "nle_reels_store_image", "nle_sound_library_list",
      "nle_start_reels_audio_enhancement", "nle_store_reels_bleep_signal", "nle_store_reels_captions",
      "nle_store_reels_image_sound",
      // Editor audio
      "nle_analyze_asset", "nle_audio_envelope", "nle_get_asset_analysis", "nle_sound_library_admit",
      "nle_sound_library_choose", "nle_store_sfx", "nle_sync_audio",
      // Motion templates
      "nle_motion_choose_image", "nle_motion_list_templates", "nle_motion_render", "nle_motion_render_frame",
      // Tracking and mattes
      "nle_download_tracking_model", "nle_tracking_list", "nle_tracking_load", "nle_tracking_matte_abort",
      "nle_tracking_matte_begin", "nle_tracking_matte_finish", "nle_tracking_matte_write", "nle_tracking_model_bytes",
      "nle_tracking_models", "nle_tracking_store",
      // Update safety
      "nle_renderer_update_ack", "sticker_database_update_ack", "update_preparation_ack", "update_preparation_begin",
      "update_preparation_cancel", "update_preparation_status",
      // Updater
      "official_update_download_cancel", "official_update_download_check", "official_update_download_status",
      "official_update_install_ready",
      // Agent bridge
      "agent_bridge_detach", "agent_bridge_ready", "agent_bridge_reply",
  };
  // The reference stays valid after the return because the list is static; a plain local would be
  // gone by then.
  return names;
}

// Names the commands that must have the blocking mode. Each of them is also in the page list
// above, so a new entry normally belongs in both. A command left out here is not thereby declared
// non-blocking: this list makes no claim about its mode. For example, recording_webcam_finalize is
// listed and recording_webcam_write is not, so a change of mode for the second would pass here.
const std::vector<std::string>& blocking_commands() {
  // Kept in alphabetical order, unlike the page list, which goes by area. The order only helps a
  // reader find a name, since each one is looked up separately. Two of the voice model commands
  // are listed here, install and verify; the mode of the get and delete commands is checked in the
  // catalog rows test.
  static const std::vector<std::string> names = {
      "add_recent_image_to_collage", "add_screenshot_group_overlay", "auto_layout_screenshot_group",
      "choose_custom_arrow", "choose_custom_font", "choose_presentation_asset", "choose_screenshot_directory",
      "choose_video_directory", "complete_screenshot", "complete_selection", "copy_recent_image",
      "create_screenshot_group_folder", "create_screenshot_group_from_items", "crop_screenshot_group_canvas",
      "crop_screenshot_group_item", "generate_presentation_captions", "get_overlay_frame", "get_recent_screenshots",
      "get_recent_screenshots_revision", "get_screenshot_group_item_data_url", "import_screenshot_group_images",
      "install_teleprompter_voice_model", "merge_screenshot_group_items", "move_screenshot_group_item",
      "nle_analyze_asset", "nle_audio_envelope", "nle_caption_font", "nle_checkpoint_project",
      "nle_choose_project_path", "nle_close_workspace", "nle_consolidate_asset", "nle_consolidate_project", "nle_download_caption_model",
      "nle_download_tracking_model", "nle_generate_captions", "nle_generate_proxy", "nle_get_asset_analysis",
      "nle_get_caption_models", "nle_import_captions", "nle_motion_choose_image", "nle_motion_list_templates",
      "nle_motion_render", "nle_motion_render_frame", "nle_open_project", "nle_open_workspace", "nle_probe_asset",
      "nle_reels_choose_export_directory", "nle_reels_choose_project_directory", "nle_reels_create", "nle_reels_read",
      "nle_reels_save", "nle_relink_asset", "nle_save_preview_diagnostics", "nle_save_project",
      "nle_sound_library_admit", "nle_sound_library_choose", "nle_sound_library_list",
      "nle_start_reels_audio_enhancement", "nle_store_reels_captions", "nle_store_sfx", "nle_sync_audio",
      "nle_tracking_list", "nle_tracking_load", "nle_tracking_matte_begin", "nle_tracking_matte_finish",
      "nle_tracking_model_bytes", "nle_tracking_models", "nle_tracking_store", "nudge_recording_region",
      "official_update_download_cancel", "official_update_download_check", "official_update_install_ready",
      "open_recent_image_in_workspace", "place_screenshot_group_item_relative", "recording_webcam_finalize",
      "recording_webcam_recovery_export", "reels_update_changed", "reels_update_mount", "reels_update_prepare",
      "remove_screenshot_group_item", "rename_screenshot_group_folder", "reorder_screenshot_group_item",
      "resize_screenshot_group_canvas", "resize_screenshot_group_item", "rotate_screenshot_group_item",
      "save_screenshot_group", "set_screenshot_group_canvas_fixed", "set_screenshot_group_item_folder",
      "set_screenshot_group_item_index", "set_screenshot_group_item_locked", "start_quick_overlay_drag",
      "start_recent_media_drag", "start_recording_region_gesture", "update_screenshot_group_item_geometry",
      "update_screenshot_group_item_image", "verify_teleprompter_voice_model",
  };
  // Returned by reference, so calling this in a loop header copies no strings.
  return names;
}

// Holds a fully registered table for each test. GoogleTest makes a new fixture object for every
// TEST_F, so registration runs again for each one and a test cannot see changes another made to
// the table or the states.
class CatalogNames : public ::testing::Test {
 protected:
  // Both members are already built when this body runs, although they are declared below it.
  // Members are constructed in the order of declaration, states and then table, and destroyed in
  // reverse. The table therefore goes first, and whatever its rows may refer to in the states is
  // still alive at that point. Keep that order when adding members.
  CatalogNames() { app::register_all_commands(table, states); }
  vexlo::app::ProgramStates states;
  CommandTable table;
};

// Checks one direction only: each listed name must have a row, while the table may hold more rows
// than the list. One such row is list_recording_cameras, which the devtool listing test expects
// and the page list does not have.
TEST_F(CatalogNames, EveryPageCommandIsARow) {
  // Guards the list itself. The loop below can only check names that are still there, so a line
  // dropped by accident would pass unnoticed without this number. It counts entries, not distinct
  // names: a name entered twice adds two. Adding one command to the list means raising the number
  // by one.
  EXPECT_EQ(page_commands().size(), 253u);
  // A missing row is a null pointer from find. EXPECT lets the loop go on after a failure, so one
  // run reports all the missing names, each printed by the streamed text.
  for (const std::string& name : page_commands()) EXPECT_NE(table.find(name), nullptr) << name;
}

// Compares the mode stored in each row and runs no command, so it needs no files, windows or
// devices and shows how a body is registered rather than how long it takes.
TEST_F(CatalogNames, BlockingWorkRunsOnTheBlockingPool) {
  for (const std::string& name : blocking_commands()) {
    // The row belongs to the table in the fixture, so the pointer is used only while the test runs
    // and is not freed here.
    const Row* row = table.find(name);
    // The pointer is read on the next line, so this must be an ASSERT: it leaves the test at once,
    // where an EXPECT would go on to a null dereference. The price is that names after the first
    // missing one are not checked in that run.
    ASSERT_NE(row, nullptr) << name;
    // A wrong mode does no harm to the rest of the loop, so this is an EXPECT and all wrong rows
    // are reported together.
    EXPECT_EQ(row->mode, Mode::Blocking) << name;
  }
  // Checked apart from the loop because it needs a different mode. Adding this name to the
  // blocking list would make the two checks contradict each other, and one of them would then fail
  // whatever the row says.
  const Row* reply = table.find("agent_bridge_reply");
  // The other test looks for this row too, but each test can be run alone, so the pointer is
  // checked again before it is read.
  ASSERT_NE(reply, nullptr);
  // The mode must be exactly Async. Blocking would also fail here, although it too keeps work off
  // the main thread.
  EXPECT_EQ(reply->mode, Mode::Async) << "an agent's reply never waits on the main thread";
}

}  // namespace
}  // namespace vexlo::commands
