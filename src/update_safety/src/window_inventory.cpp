#include "vexlo/update_safety/window_inventory.h"

#include "vexlo/update_safety/preparation_texts.h"

namespace vexlo::update_safety {
namespace {

constexpr std::uint8_t kMainClass = 0;
// Capture overlays may hold an image-editor document: their class allows
// the role, which they carry only while a document is open in it.
constexpr std::uint8_t kOverlayClass = 1;
constexpr std::uint8_t kEditorClass = 2;
constexpr std::uint8_t kChromeClass = 5;

Error coordinator_error(const Error& error) { return preparation_error(error); }

// A copy of what the pages were asked, taken before the records change.
std::optional<CancelNotice> sticker_notice(const InventoryRecord& record) {
  auto operation = record.stickers.operation();
  if (!operation) return std::nullopt;
  return CancelNotice{*operation, record.sticker_target_labels()};
}

}  // namespace

std::optional<std::uint8_t> update_window_class(std::string_view label) {
  static constexpr std::string_view kChrome[] = {
      "quick-overlay",           "quick-overlay-handoff",  "recording-frame",
      "recording-controls",      "recording-countdown",    "recording-camera-preview",
      "recording-teleprompter",  "recording-launcher-menu", "recording-launcher-handoff"};
  if (label == "main") return kMainClass;
  if (label == kNleEditorLabel) return kEditorClass;
  for (std::string_view chrome : kChrome)
    if (label == chrome) return kChromeClass;
  constexpr std::string_view kOverlay = "overlay-";
  if (label.substr(0, kOverlay.size()) == kOverlay && parse_canonical_u64(label.substr(kOverlay.size())))
    return kOverlayClass;
  return std::nullopt;
}

std::optional<RuntimeWindowInventory::Locked> RuntimeWindowInventory::lock() {
  std::unique_lock<std::mutex> held(mutex_);
  if (poisoned_) return std::nullopt;
  return Locked(this, std::move(held));
}

void RuntimeWindowInventory::poison_for_test() {
  std::lock_guard held(mutex_);
  poisoned_ = true;
}

Status RuntimeWindowInventory::observe(std::string_view label, std::optional<CancelNotice>* notice) {
  auto locked = lock();
  if (!locked) return make_error("UPDATE_PREPARATION_POISONED", "");
  InventoryRecord& record = **locked;
  if (record.windows.count(label)) {
    // A known window whose page loads again: what it was asked is lost.
    std::optional<CancelNotice> dropped = sticker_notice(record);
    if (!dropped && label == kNleEditorLabel && record.drain)
      dropped = CancelNotice{*record.renderer_drain_operation(), {}};
    if (!dropped) return {};
    (void)record.abort_runtime_preparation(safety_, dropped->operation);
    record.clear_sticker_challenges();
    if (notice) *notice = std::move(dropped);
    return {};
  }
  const auto window_class = update_window_class(label);
  if (!window_class) return make_error(kUntrackedWindow, "");
  std::optional<CancelNotice> dropped = sticker_notice(record);
  auto registered = safety_.register_update_window(label, *window_class);
  if (!registered) return coordinator_error(registered.error());
  record.windows.emplace(std::string(label), *registered);
  record.empty_slots();
  if (window_class == kMainClass || window_class == kOverlayClass) {
    // Both classes allow the image-editor document role; a window takes it
    // only while a document is open in it (the image editor's registry sets
    // it), so a settings window without an image, or whose page never
    // loaded, does not keep every preparation waiting for an owner.
    std::vector<std::uint8_t> roles_of_class;
    if (auto roles = safety_.set_window_roles(*registered, roles_of_class); !roles) {
      auto it = record.windows.find(label);
      (void)safety_.unregister_update_window(it->second);
      record.windows.erase(it);
      return coordinator_error(roles.error());
    }
  }
  if (notice) *notice = std::move(dropped);
  return {};
}

void RuntimeWindowInventory::destroyed(std::string_view label, std::optional<CancelNotice>* notice) {
  auto locked = lock();
  if (!locked) return;
  InventoryRecord& record = **locked;
  std::optional<CancelNotice> dropped = sticker_notice(record);
  // Whatever the outcome, the pages hear of the dropped preparation.
  if (notice) *notice = dropped;
  if (auto closing = record.closing.find(label); closing != record.closing.end()) {
    auto it = record.windows.find(label);
    if (it == record.windows.end() || !(it->second == closing->second)) return;
    if (!safety_.record_window_closed(it->second)) return;
    record.windows.erase(it);
    record.closing.erase(closing);
    record.clear_sticker_challenges();
    record.drain.reset();
    return;
  }
  auto it = record.windows.find(label);
  if (it == record.windows.end()) return;
  if (!safety_.unregister_update_window(it->second)) return;
  record.windows.erase(it);
  record.empty_slots();
}

std::optional<WindowIdentity> RuntimeWindowInventory::find(std::string_view label) {
  auto locked = lock();
  if (!locked) return std::nullopt;
  auto found = (*locked)->lookup_window_identity(label);
  if (!found) return std::nullopt;
  return *found;
}

std::vector<std::pair<std::string, WindowIdentity>> RuntimeWindowInventory::windows() {
  auto locked = lock();
  if (!locked) return {};
  return {(*locked)->windows.begin(), (*locked)->windows.end()};
}

}  // namespace vexlo::update_safety
