/*
 * Holds what each sticker window was asked during one preparation and checks the answers. install
 * fills the slot once, acknowledge marks entries one by one, and verify compares the recorded
 * windows with the live ones. An occupied slot refuses another install until it is cleared.
 */
#include "vexlo/update_safety/sticker_record.h"

#include <set>

namespace vexlo::update_safety {
namespace {
using K = UpdateSafetyError::Kind;
}

std::optional<std::string> StickerPreparationSlot::operation() const {
  if (!record_) return std::nullopt;
  return record_->operation;
}

std::vector<std::string> StickerPreparationSlot::labels() const {
  std::vector<std::string> out;
  if (record_)
    for (const auto& [label, entry] : record_->windows) out.push_back(label);
  return out;
}

std::vector<std::string> StickerPreparationSlot::unacknowledged() const {
  std::vector<std::string> out;
  if (record_)
    for (const auto& [label, entry] : record_->windows)
      if (!entry.acknowledged) out.push_back(label);
  return out;
}

// No record gives false, so unregistered stickers do not pass as answered. A record has at least
// one entry, since install refuses an empty list.
bool StickerPreparationSlot::all_acknowledged() const {
  if (!record_) return false;
  for (const auto& [label, entry] : record_->windows)
    if (!entry.acknowledged) return false;
  return true;
}

Status StickerPreparationSlot::install(std::string_view operation, const std::vector<StickerTarget>& targets) {
  if (targets.empty() || operation.empty() || record_) return safety_error(K::StaleInventory);
  Record record{std::string(operation), {}};
  std::set<std::uint64_t> generations, handles;
  std::set<std::string> challenges;
  for (const StickerTarget& t : targets) {
    if (t.label.empty() || t.challenge.empty() || t.window.id == 0 || t.handle == 0)
      return safety_error(K::StaleInventory);
    // Window id, handle, challenge and label must all be unique within the list, so an answer fits
    // one window and no other.
    if (!generations.insert(t.window.id).second || !handles.insert(t.handle).second ||
        !challenges.insert(t.challenge).second || record.windows.count(t.label))
      return safety_error(K::StaleInventory);
    record.windows.emplace(t.label, StickerWindowEntry{t.challenge, t.window, t.handle, false});
  }
  // Moved in after every target has passed, so a refused list leaves the slot empty.
  record_ = std::move(record);
  return {};
}

// Repeating a correct answer succeeds again. A changed window or handle is reported as
// StaleWindow, while an unknown label or a wrong challenge is WrongCaller.
Status StickerPreparationSlot::acknowledge(std::string_view operation, std::string_view label,
                                           const WindowIdentity& window, std::uint64_t handle,
                                           std::string_view challenge) {
  if (!record_ || record_->operation != operation) return safety_error(K::StaleOwner);
  auto it = record_->windows.find(label);
  if (it == record_->windows.end()) return safety_error(K::WrongCaller);
  StickerWindowEntry& entry = it->second;
  if (!(entry.window == window) || entry.handle != handle) return safety_error(K::StaleWindow);
  if (entry.challenge != challenge) return safety_error(K::WrongCaller);
  entry.acknowledged = true;
  return {};
}

Status StickerPreparationSlot::verify(std::string_view operation,
                                      const std::map<std::string, LiveStickerWindow>& live) const {
  if (!record_) return safety_error(K::StaleOwner);
  // With equal sizes, finding every recorded label in live proves there is no extra live window
  // either.
  if (record_->operation != operation || record_->windows.size() != live.size())
    return safety_error(K::StaleInventory);
  for (const auto& [label, entry] : record_->windows) {
    auto it = live.find(label);
    if (it == live.end() || !(it->second.window == entry.window) || it->second.handle != entry.handle)
      return safety_error(K::StaleInventory);
  }
  return {};
}

}  // namespace vexlo::update_safety
