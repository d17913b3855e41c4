/*
 * Keeps the texts of grouped captures and the last single result, and reports changes to them as
 * JSON. The group and the last result have a mutex each; the two are taken one after the other,
 * not nested, and the callback runs with neither held.
 */
#include "vexlo/ocr/text/ocr_text_group.h"

#include "vexlo/core/json.h"
#include "vexlo/ocr/text/text_chars.h"

namespace vexlo::ocr {
namespace {

OcrGroupStatus status_of(const std::string& joined, std::uint64_t items) {
  OcrGroupStatus status;
  // An empty joined text leaves status.text unset, which is written as null, even if the group has
  // entries. The character count includes separators: "ab" and "cd" make 2 items and 6 characters.
  if (!joined.empty()) status.text = joined;
  status.items = items;
  status.characters = char_count(joined);
  return status;
}

}  // namespace

std::string join_text_blocks(const std::map<std::uint64_t, std::string>& entries) {
  std::string out;
  bool first = true;
  // The map iterates in key order, so texts follow the order in which keys were handed out, not
  // the order of their arrival. The flag, unlike a test for empty output, keeps the separator
  // after an empty first entry.
  for (const auto& [key, text] : entries) {
    if (!first) out += "\n\n";
    out += text;
    first = false;
  }
  return out;
}

OcrCaptureContext OcrTextState::prepare_capture_context(bool group,
                                                        const std::function<void(const std::string&)>& emit) {
  if (group) {
    std::lock_guard lock(group_mutex_);
    return OcrCaptureContext{group_.generation, group_.nextKey++, true};
  }
  // Clearing takes group_mutex_ itself, so it must finish before the lock below. The context then
  // carries the generation that follows the clearing.
  clear_ocr_text_group(emit);
  std::lock_guard lock(group_mutex_);
  return OcrCaptureContext{group_.generation, 0, false};
}

std::optional<std::string> OcrTextState::last_result() const {
  std::lock_guard lock(last_mutex_);
  return last_;
}

void OcrTextState::set_last_result(std::string text) {
  std::lock_guard lock(last_mutex_);
  last_ = std::move(text);
}

OcrGroupStatus OcrTextState::group_status() const {
  std::lock_guard lock(group_mutex_);
  return status_of(join_text_blocks(group_.entries), group_.entries.size());
}

std::uint64_t OcrTextState::clear_ocr_text_group(const std::function<void(const std::string&)>& emit) {
  std::uint64_t removed = 0;
  std::string joined;
  {
    std::lock_guard lock(group_mutex_);
    removed = group_.entries.size();
    joined = join_text_blocks(group_.entries);
    // Contexts handed out earlier now hold an older generation and can be told apart. nextKey is
    // not reset, so keys keep rising across groups.
    ++group_.generation;
    group_.entries.clear();
  }
  if (!joined.empty()) {
    std::lock_guard lock(last_mutex_);
    // The last result is dropped only if it equals the text just cleared; any other one stays.
    if (last_ && *last_ == joined) last_.reset();
  }
  // Listeners are told even when the group was already empty.
  emit_ocr_group_changed(emit);
  return removed;
}

void OcrTextState::emit_ocr_group_changed(const std::function<void(const std::string&)>& emit) const {
  const OcrGroupStatus status = group_status();
  bool has_last = false;
  {
    std::lock_guard lock(last_mutex_);
    has_last = last_.has_value();
  }
  if (emit) emit(write_ocr_group_changed_json(status, has_last));
}

std::string write_ocr_group_status_json(const OcrGroupStatus& status) {
  std::string out = "{\"text\":";
  out += status.text ? json::quote(*status.text) : "null";
  out += ",\"items\":" + std::to_string(status.items);
  out += ",\"characters\":" + std::to_string(status.characters) + "}";
  return out;
}

std::string write_ocr_group_changed_json(const OcrGroupStatus& status, bool has_last_result) {
  return "{\"status\":" + write_ocr_group_status_json(status) +
         ",\"hasLastResult\":" + (has_last_result ? "true" : "false") + "}";
}

}  // namespace vexlo::ocr
