#pragma once
// The program's icon in the notification area with its context menu
// (AppIndicator / StatusNotifierItem on Linux, which itself falls back to
// an XEmbed status icon where no StatusNotifier host runs).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/platform/hotkeys.h"

namespace vexlo::platform {

struct TrayMenuEntry {
  enum class Kind : std::uint8_t { Item, Toggle, Separator };  // Toggle: a check item
  Kind kind = Kind::Item;
  std::string id;  // empty for separators
  std::string label;
  bool enabled = true;
  bool checked = false;
  // Shown beside the label only; nothing is registered for it.
  std::optional<Hotkey> accelerator;
};

struct TraySpec {
  std::string id;
  // RGBA, width * height * 4 bytes.
  std::vector<std::uint8_t> icon_rgba;
  int icon_width = 0, icon_height = 0;
  // Where the icon file is written for the indicator service to read.
  std::filesystem::path icon_folder;
  std::string tooltip;
  std::vector<TrayMenuEntry> entries;
  // Called on the main thread with the clicked entry's id.
  std::function<void(std::string_view id)> on_menu_event;
};

// Every call on the main thread.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Builds the whole new menu and icon first and swaps them in only then:
  // on failure the icon keeps its current menu, tooltip and handler.
  virtual Status replace(const TraySpec& spec) = 0;
  virtual Status set_checked(std::string_view id, bool checked) = 0;
  // The entries as the menu widgets show them now.
  virtual std::vector<TrayMenuEntry> menu_entries() const = 0;
  virtual std::string tooltip() const = 0;
  // Activates the entry as a click does; false when there is none.
  virtual bool activate(std::string_view id) = 0;
};

Result<std::unique_ptr<TrayIcon>> create_tray_icon(const TraySpec& spec);

}  // namespace vexlo::platform
