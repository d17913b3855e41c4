#pragma once
// What the runtime window inventory keeps while the windows that hold the
// pages' sticker database answer an update preparation: the operation, each
// window asked (its identity, native handle and the challenge it was sent)
// and which windows have answered. No locking here: the inventory's lock
// covers the slot.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/update_safety/errors.h"
#include "vexlo/update_safety/identities.h"

namespace vexlo::update_safety {

// One window asked to prepare its part of the sticker database.
struct StickerTarget {
  std::string label;
  std::string challenge;
  WindowIdentity window;  // its id is the generation the page reports back
  std::uint64_t handle = 0;
};

struct StickerWindowEntry {
  std::string challenge;
  WindowIdentity window;
  std::uint64_t handle = 0;
  bool acknowledged = false;
};

// A live sticker window as the caller sees it now.
struct LiveStickerWindow {
  WindowIdentity window;
  std::uint64_t handle = 0;
};

class StickerPreparationSlot {
 public:
  bool installed() const { return record_.has_value(); }
  // The operation id text of the installed record, none without one.
  std::optional<std::string> operation() const;
  // Labels of every entry in label order, answered or not.
  std::vector<std::string> labels() const;
  // Labels of the entries that have not answered, in label order.
  std::vector<std::string> unacknowledged() const;
  bool all_acknowledged() const;
  void clear() { record_.reset(); }

  // StaleInventory: empty list or operation text, a record already there, a
  // blank label or challenge, a zero generation or handle, or a label,
  // generation, handle or challenge given twice. A refusal stores nothing.
  Status install(std::string_view operation, const std::vector<StickerTarget>& targets);
  // StaleOwner (no record, other operation), WrongCaller (label not asked,
  // other challenge), StaleWindow (other identity, generation or handle).
  // Answering twice is accepted.
  Status acknowledge(std::string_view operation, std::string_view label, const WindowIdentity& window,
                     std::uint64_t handle, std::string_view challenge);
  // StaleOwner without a record; StaleInventory for another operation or
  // unless the live windows are exactly the entries with unchanged identity
  // and handle. Answers take no part.
  Status verify(std::string_view operation, const std::map<std::string, LiveStickerWindow>& live) const;

 private:
  struct Record {
    std::string operation;
    std::map<std::string, StickerWindowEntry, std::less<>> windows;
  };
  std::optional<Record> record_;
};

}  // namespace vexlo::update_safety
