#include "vexlo/update_safety/window_inventory.h"

#include <charconv>

namespace vexlo::update_safety {
namespace {

constexpr std::uint8_t kMainClass = 0;
// Capture overlays may hold an image-editor document: their class allows
// the role, which they carry only while a document is open in them.
constexpr std::uint8_t kOverlayClass = 1;
constexpr std::uint8_t kEditorClass = 2;
constexpr std::uint8_t kChromeClass = 5;
// The role of the main window: it holds the image editor's document.
constexpr std::uint8_t kImageEditorDocumentRole = 0;

bool canonical_u64(std::string_view digits) {
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return false;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return ec == std::errc() && end == digits.data() + digits.size();
}

Error coordinator_error(const UpdateSafetyError& error) {
  return make_error(error_code_text("UPDATE_PREPARATION_", error), "");
}

}  // namespace

std::optional<std::uint8_t> update_window_class(std::string_view label) {
  static constexpr std::string_view kChrome[] = {
      "quick-overlay",           "quick-overlay-handoff",  "recording-frame",
      "recording-controls",      "recording-countdown",    "recording-camera-preview",
      "recording-teleprompter",  "recording-launcher-menu", "recording-launcher-handoff"};
  if (label == "main") return kMainClass;
  if (label == "nle-editor") return kEditorClass;
  for (std::string_view chrome : kChrome)
    if (label == chrome) return kChromeClass;
  constexpr std::string_view kOverlay = "overlay-";
  if (label.substr(0, kOverlay.size()) == kOverlay && canonical_u64(label.substr(kOverlay.size()))) return kOverlayClass;
  return std::nullopt;
}

Status RuntimeWindowInventory::observe(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (windows_.count(label)) return {};
  const auto window_class = update_window_class(label);
  if (!window_class) return make_error(kUntrackedWindow, "");
  auto registered = safety_.register_update_window(label, *window_class);
  if (!registered) return coordinator_error(registered.error());
  const WindowIdentity identity = *registered;
  if (window_class == kMainClass || window_class == kOverlayClass) {
    std::vector<std::uint8_t> roles_of_class;
    if (window_class == kMainClass) roles_of_class.push_back(kImageEditorDocumentRole);
    auto roles = safety_.set_window_roles(identity, roles_of_class);
    if (!roles) {
      (void)safety_.unregister_update_window(identity);
      return coordinator_error(roles.error());
    }
  }
  windows_.emplace(std::string(label), identity);
  return {};
}

void RuntimeWindowInventory::destroyed(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  (void)safety_.unregister_update_window(it->second);
  windows_.erase(it);
}

std::optional<WindowIdentity> RuntimeWindowInventory::find(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::pair<std::string, WindowIdentity>> RuntimeWindowInventory::windows() const {
  std::lock_guard lock(mutex_);
  return {windows_.begin(), windows_.end()};
}

}  // namespace vexlo::update_safety
