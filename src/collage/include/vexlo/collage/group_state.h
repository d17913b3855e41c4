#pragma once
// The screenshot group of the running application with its edit frame:
// generation tokens, serialised edits, the undo and redo histories and the
// clipboard hand-over of the composed picture.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexlo/collage/group_model.h"
#include "vexlo/core/localized.h"
#include "vexlo/core/result.h"

namespace vexlo::collage {

inline constexpr std::size_t kGroupHistoryLimit = 50;
inline constexpr const char* kCollageGenerationExhausted = "COLLAGE_GENERATION_EXHAUSTED";
inline constexpr const char* kCollageAdmissionRequired = "COLLAGE_ADMISSION_REQUIRED";
inline constexpr const char* kCollageGenerationChanged = "COLLAGE_GENERATION_CHANGED";

extern const LocalizedText kGroupEmptyText;

struct GroupHooks {
  // Puts the composed picture on the clipboard; the error's message is the
  // clipboard's own text. Where no clipboard is wired, nothing is copied
  // and the edit's reply stands.
  std::function<Status(const capture::RgbaImage&)> copy_to_clipboard = [](const capture::RgbaImage&) -> Status {
    return {};
  };
};

class GroupState {
 public:
  using Operation = std::function<Status(ScreenshotGroup&, Language)>;

  explicit GroupState(GroupHooks hooks = {}) : hooks_(std::move(hooks)) {}

  Result<std::uint64_t> begin_mutation();
  // One edit: admission and generation checks, the operation, one history
  // entry, the clipboard copy and the status. A clipboard failure after a
  // good edit is the reply; the edit and its history entry stay.
  Result<ScreenshotGroupStatus> run_edit(std::uint64_t token, Language language, const Operation& operation);
  // Layers read from files, previews made here under the group lock. Appended
  // as one undo step; or, with `replace`, they become a new group under a
  // new generation with both histories emptied. A failure at any layer
  // leaves the group as it was.
  Result<ScreenshotGroupStatus> apply_layers(std::uint64_t token, Language language, std::vector<Pixels> images,
                                             bool replace);
  // Runs `read` on the group under its lock once the group is admitted; a
  // save encodes and writes while edits wait. Changes nothing.
  Status read_admitted(const std::function<Status(const ScreenshotGroup&)>& read);
  // The composed picture onto the clipboard again, changing nothing; the
  // group must be admitted and have a picture.
  Result<ScreenshotGroupStatus> copy(Language language);
  Result<ScreenshotGroupStatus> undo(Language language);
  Result<ScreenshotGroupStatus> redo(Language language);
  // Empties the group and both histories and ends every earlier token.
  std::size_t clear();
  ScreenshotGroupStatus status();
  // Admits the group and hands out one item's picture (shared, never
  // changed) with the generation, for editing it outside the group.
  Result<std::pair<std::uint64_t, Pixels>> take_item(std::uint64_t id);
  // The item's picture as a PNG data URL; no token, no history.
  Result<std::string> item_data_url(std::uint64_t id);

  std::size_t undo_depth();
  std::size_t redo_depth();
  // A consistent read of the composed picture (shared, never changed).
  std::shared_ptr<const capture::RgbaImage> canvas();

 private:
  Result<ScreenshotGroupStatus> step(bool backwards, Language language);
  // Checks the token; the caller holds the group lock.
  Status admit(std::uint64_t token);
  Status hand_over(const ScreenshotGroup& group, Language language);
  void push_undo(GroupSnapshot entry);

  GroupHooks hooks_;
  std::mutex group_mu_;
  ScreenshotGroup group_;
  std::mutex generation_mu_;
  std::uint64_t generation_ = 0;
  bool admitted_ = false;
  std::mutex undo_mu_;
  std::deque<GroupSnapshot> undo_;
  std::mutex redo_mu_;
  std::deque<GroupSnapshot> redo_;
};

}  // namespace vexlo::collage
