#pragma once
// Where the presentation launcher and its menus go, as arithmetic on
// physical pixels: the launcher over the settings window, the menu window
// above or below it, which way the launcher grows for a menu shown inside
// it, and its grown (or shrunk back) rectangle. Every sum saturates at the
// signed 32-bit limits; a rectangle larger than the work area keeps to the
// work area's left and top edges.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vexlo/recording_session/chrome_layout.h"

namespace vexlo::recording_session {

// The launcher strip's size and the gap to its menu, logical pixels.
inline constexpr std::uint32_t kLauncherWidth = 624;
inline constexpr std::uint32_t kLauncherHeight = 86;
inline constexpr std::uint32_t kLauncherMenuGap = 8;
// Where the launcher opens without a settings window to centre it on.
inline constexpr std::int32_t kLauncherFallbackX = 80;
inline constexpr std::int32_t kLauncherFallbackY = 80;

// A work area: edges in physical pixels, right and bottom exclusive.
struct WorkEdges {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Logical height of the menu window for `menu` ("microphone", "countdown",
// "source", "camera"); none for any other name.
std::optional<std::uint32_t> menu_window_height(std::string_view menu);
// Logical height of the launcher grown for `menu` shown inside it.
std::optional<std::uint32_t> grown_launcher_height(std::string_view menu);

// round(logical × scale), 0 for a negative or not-a-number product, at most
// the largest unsigned 32-bit value.
std::uint32_t physical(double logical, double scale);

// The launcher's top-left corner: centred on the settings window when its
// place and size are known (halves truncated toward zero), else (80, 80).
std::pair<std::int32_t, std::int32_t> launcher_origin(std::optional<std::pair<int, int>> main_position,
                                                      std::optional<std::pair<int, int>> main_size,
                                                      std::pair<int, int> launcher_size);

// The menu window for a launcher whose outer corner is (cx, cy): its left
// edge on the launcher's, 8 logical pixels above ("up") or below it (any
// other direction), kept inside the work area.
ChromeRect menu_window_rect(std::int32_t cx, std::int32_t cy, double scale, std::uint32_t menu_height,
                            std::string_view direction, const WorkEdges& work);

// "up" when the launcher, grown downward from its top edge `cy` to
// `grown_height` physical pixels, would pass the work area's bottom.
std::string menu_direction(std::int32_t cy, std::uint32_t grown_height, const WorkEdges& work);

// The launcher resized for a menu inside it (or, with none, back to its
// strip) and the direction it grew in: `direction` as given, else "down",
// or "up" when a menu grown downward would pass the work area's bottom.
struct LauncherGrowth {
  ChromeRect rect;
  std::string direction;
};
LauncherGrowth launcher_growth(std::int32_t x, std::int32_t y, std::uint32_t current_height, double scale,
                               std::uint32_t logical_height, bool menu_open,
                               const std::optional<std::string>& direction, const WorkEdges& work);

}  // namespace vexlo::recording_session
