#pragma once
// The recording windows as the webcam side sees them, stood in by a table
// of labels and native handles, one monitor and a preview rectangle.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/recording_session/camera_windows.h"

namespace vexlo::recording_session::testing {

class TableWindows final : public CameraWindows {
 public:
  std::map<std::string, std::uint64_t> handles{{"main", 10}, {"recording-controls", 20}};
  std::vector<PreviewMonitor> screens{{0, 0, 1920, 1080, 0, 0, 1920, 1040}};
  std::optional<MainWindowFrame> main_frame = MainWindowFrame{200, 100, 1200, 800, 1.0};
  std::optional<PreviewRect> preview_rect;
  bool preview_shown = false, click_through = true, moved = false;
  std::optional<std::filesystem::path> destination;
  int dialogs = 0;

  Result<std::optional<std::uint64_t>> native_handle(std::string_view label) override {
    auto it = handles.find(std::string(label));
    if (it == handles.end()) return std::optional<std::uint64_t>();
    return std::optional<std::uint64_t>(it->second);
  }
  Status ensure_preview() override {
    handles.emplace(kCameraPreviewWindow, 30);
    return {};
  }
  bool preview_exists() override { return handles.contains(kCameraPreviewWindow); }
  bool preview_visible() override { return preview_shown; }
  Status show_preview() override {
    preview_shown = true;
    return {};
  }
  Status hide_preview() override {
    preview_shown = false;
    return {};
  }
  Status set_preview_click_through(bool pass) override {
    click_through = pass;
    return {};
  }
  Status move_resize_preview(const PreviewRect& r) override {
    preview_rect = r;
    return {};
  }
  std::optional<MainWindowFrame> main_window_frame() override { return main_frame; }
  std::vector<PreviewMonitor> monitors() override { return screens; }
  bool preview_moved_by_user() override { return moved; }
  std::optional<std::filesystem::path> choose_recovery_destination() override {
    ++dialogs;
    return destination;
  }
};

}  // namespace vexlo::recording_session::testing
