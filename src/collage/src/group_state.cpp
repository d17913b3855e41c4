/*
 * Owns the live group, its undo and redo history, and the generation number that tells one group
 * from the next. A caller first gets a token, then passes it to an edit, which is refused if the
 * group was cleared or replaced since. An accepted edit changes the group, records the earlier
 * state, copies the new canvas to the clipboard and returns a snapshot. Where several locks are
 * held, the group lock comes first, then the generation lock, then a history lock; taking them in
 * another order risks deadlock.
 */
#include "vexlo/collage/group_state.h"

#include "vexlo/collage/composition.h"
#include "vexlo/collage/item_edits.h"

namespace vexlo::collage {

const LocalizedText kGroupEmptyText{"Группа снимков пуста", "Група знімків порожня", "The capture group is empty"};
const LocalizedText kCannotCopyText{"Не удалось скопировать группу снимков", "Не вдалося скопіювати групу знімків",
                                    "Could not copy the capture group"};

namespace {

Error cannot_copy(const Error& clipboard, Language language) {
  return make_error("COLLAGE_CLIPBOARD", std::string(kCannotCopyText.in(language)) + ": " + clipboard.message);
}

}  // namespace

// Opens the group for edits and returns the current generation as the token. Ordinary edits do not
// advance the generation, so one token can serve several of them.
Result<std::uint64_t> GroupState::begin_mutation() {
  std::lock_guard group_lock(group_mu_);
  std::lock_guard generation_lock(generation_mu_);
  // The highest value marks the counter as used up. It stops there instead of wrapping to 0, where
  // old tokens could match again.
  if (generation_ == UINT64_MAX) return make_error(kCollageGenerationExhausted, "");
  admitted_ = true;
  return generation_;
}

// Called with the group lock held, so the generation cannot move between this check and the edit.
// Say token 5 is out when clear() raises the generation to 6: the token first fails for lack of
// admission, and once begin_mutation has admitted 6, for the changed generation.
Status GroupState::admit(std::uint64_t token) {
  std::lock_guard generation_lock(generation_mu_);
  if (!admitted_) return make_error(kCollageAdmissionRequired, "");
  if (generation_ != token) return make_error(kCollageGenerationChanged, "");
  return {};
}

Status GroupState::hand_over(const ScreenshotGroup& group, Language language) {
  // A group without a canvas has nothing to copy and counts as success, unlike in copy(), where it
  // is an error.
  if (!group.canvas) return {};
  if (auto copied = hooks_.copy_to_clipboard(*group.canvas); !copied) return cannot_copy(copied.error(), language);
  return {};
}

Result<ScreenshotGroupStatus> GroupState::run_edit(std::uint64_t token, Language language,
                                                   const Operation& operation) {
  std::lock_guard group_lock(group_mu_);
  VX_TRY(admit(token));
  // Items share their pixels, so the entry costs a copy of the record only.
  GroupSnapshot entry = group_.record;
  // A refused operation returns here, before the history is touched, so redo entries survive it.
  VX_TRY(operation(group_, language));
  push_undo(std::move(entry));
  // A clipboard failure is reported, but by now the edit and its undo entry stand.
  VX_TRY(hand_over(group_, language));
  return snapshot_group_status(group_);
}

// Records the state before an edit, dropping the oldest entries beyond the limit. Redo is emptied
// because its entries followed from a state the new edit has left behind.
void GroupState::push_undo(GroupSnapshot entry) {
  {
    std::lock_guard undo_lock(undo_mu_);
    undo_.push_back(std::move(entry));
    while (undo_.size() > kGroupHistoryLimit) undo_.pop_front();
  }
  std::lock_guard redo_lock(redo_mu_);
  redo_.clear();
}

Result<ScreenshotGroupStatus> GroupState::apply_layers(std::uint64_t token, Language language,
                                                       std::vector<Pixels> images, bool replace) {
  std::lock_guard group_lock(group_mu_);
  VX_TRY(admit(token));
  // The layers go into a working group; the group itself changes in one
  // step at the end, so a failure at any layer leaves it untouched.
  ScreenshotGroup working;
  if (!replace) working = group_;
  for (auto& image : images) {
    // The preview reads the image before the next line moves it into the working group.
    VX_ASSIGN_OR_RETURN(auto preview, encode_group_preview(*image));
    VX_TRY(append_group_image_item(working, std::move(image), std::move(preview), language));
  }
  if (replace) {
    // A new group: the generation moves on so every pending capture or
    // command of the old one is refused, and its history goes with it.
    std::lock_guard generation_lock(generation_mu_);
    admitted_ = false;
    // Reached only when each layer has been accepted, so a bad image does not invalidate the
    // tokens of the old group.
    if (generation_ != UINT64_MAX) ++generation_;
    if (generation_ == UINT64_MAX) return make_error(kCollageGenerationExhausted, "");
    admitted_ = true;
    std::lock_guard undo_lock(undo_mu_);
    undo_.clear();
  } else {
    // One entry covers the whole batch: after three files are added, a single undo removes all
    // three.
    GroupSnapshot entry = group_.record;
    std::lock_guard undo_lock(undo_mu_);
    undo_.push_back(std::move(entry));
    while (undo_.size() > kGroupHistoryLimit) undo_.pop_front();
  }
  group_ = std::move(working);
  {
    std::lock_guard redo_lock(redo_mu_);
    redo_.clear();
  }
  VX_TRY(hand_over(group_, language));
  return snapshot_group_status(group_);
}

Result<ScreenshotGroupStatus> GroupState::copy(Language language) {
  ScreenshotGroupStatus status;
  VX_TRY(read_admitted([&](const ScreenshotGroup& group) -> Status {
    if (!group.canvas) return make_error("COLLAGE_EMPTY", std::string(kGroupEmptyText.in(language)));
    if (auto copied = hooks_.copy_to_clipboard(*group.canvas); !copied) return cannot_copy(copied.error(), language);
    status = snapshot_group_status(group);
    return {};
  }));
  return status;
}

// Runs the callback with the group lock held, so it must not call back into methods that take that
// lock. It asks only that the group is admitted, with no token to compare.
Status GroupState::read_admitted(const std::function<Status(const ScreenshotGroup&)>& read) {
  std::lock_guard group_lock(group_mu_);
  {
    std::lock_guard generation_lock(generation_mu_);
    if (!admitted_) return make_error(kCollageAdmissionRequired, "");
  }
  return read(group_);
}

// Undo and redo are the same move in opposite directions. With A in undo_ and B as the live
// record, undo puts B into redo_ and makes A live; redo reverses that.
Result<ScreenshotGroupStatus> GroupState::step(bool backwards, Language language) {
  // Takes and releases the group lock itself, so it has to finish before the lock below. A clear()
  // slipping in between is caught by admit.
  VX_ASSIGN_OR_RETURN(auto token, begin_mutation());
  std::lock_guard group_lock(group_mu_);
  VX_TRY(admit(token));
  auto& from = backwards ? undo_ : redo_;
  auto& from_mu = backwards ? undo_mu_ : redo_mu_;
  auto& to = backwards ? redo_ : undo_;
  auto& to_mu = backwards ? redo_mu_ : undo_mu_;
  GroupSnapshot entry;
  {
    std::lock_guard lock(from_mu);
    // An empty history is no error: the unchanged status comes back and the clipboard is left
    // alone.
    if (from.empty()) return snapshot_group_status(group_);
    entry = std::move(from.back());
    from.pop_back();
  }
  {
    std::lock_guard lock(to_mu);
    to.push_back(group_.record);
  }
  // Entries keep no canvas: the picture is drawn again from the restored
  // items, which gives the same pixels the edit had left.
  group_.record = std::move(entry);
  // The record is already restored, so a refused render only drops the canvas instead of keeping a
  // picture that no longer matches the items.
  if (!render_group_canvas(group_, language)) group_.canvas.reset();
  VX_TRY(hand_over(group_, language));
  return snapshot_group_status(group_);
}

Result<ScreenshotGroupStatus> GroupState::undo(Language language) { return step(true, language); }
Result<ScreenshotGroupStatus> GroupState::redo(Language language) { return step(false, language); }

// Empties the group with its history and returns how many items it held. Raising the generation
// makes outstanding tokens useless, so a capture still under way cannot land in the emptied group.
std::size_t GroupState::clear() {
  std::lock_guard group_lock(group_mu_);
  {
    std::lock_guard generation_lock(generation_mu_);
    admitted_ = false;
    if (generation_ != UINT64_MAX) ++generation_;
  }
  const std::size_t removed = group_.record.items.size();
  group_.record.items.clear();
  group_.record.folders.clear();
  group_.record.fixed_size.reset();
  group_.canvas.reset();
  {
    std::lock_guard lock(undo_mu_);
    undo_.clear();
  }
  {
    std::lock_guard lock(redo_mu_);
    redo_.clear();
  }
  return removed;
}

ScreenshotGroupStatus GroupState::status() {
  std::lock_guard group_lock(group_mu_);
  return snapshot_group_status(group_);
}

// Token and pixels are read under one group lock, so they belong to the same generation. An edit
// made later with this token is refused if the group was cleared or replaced meanwhile.
Result<std::pair<std::uint64_t, Pixels>> GroupState::take_item(std::uint64_t id) {
  std::lock_guard group_lock(group_mu_);
  std::uint64_t generation = 0;
  {
    std::lock_guard generation_lock(generation_mu_);
    if (generation_ == UINT64_MAX) return make_error(kCollageGenerationExhausted, "");
    admitted_ = true;
    generation = generation_;
  }
  const GroupItem* item = find_group_item(group_.record, id);
  if (!item) return make_error("COLLAGE_REFUSED", "The collage layer no longer exists");
  return std::pair{generation, item->image};
}

Result<std::string> GroupState::item_data_url(std::uint64_t id) {
  std::lock_guard group_lock(group_mu_);
  const GroupItem* item = find_group_item(group_.record, id);
  if (!item) return make_error("COLLAGE_REFUSED", "The group item was not found");
  // Encoded anew from the item's current pixels, not taken from the stored preview.
  return encode_group_preview(*item->image);
}

std::size_t GroupState::undo_depth() {
  std::lock_guard lock(undo_mu_);
  return undo_.size();
}

std::size_t GroupState::redo_depth() {
  std::lock_guard lock(redo_mu_);
  return redo_.size();
}

// The shared pointer keeps this picture alive for the caller even after the group has moved on to
// another canvas.
std::shared_ptr<const capture::RgbaImage> GroupState::canvas() {
  std::lock_guard group_lock(group_mu_);
  return group_.canvas;
}

}  // namespace vexlo::collage
