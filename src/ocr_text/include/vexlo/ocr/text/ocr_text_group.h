#pragma once
// The OCR text group (texts of several recognition captures, in the order the
// captures started) and the last recognised text. The one-time admission that
// lets only the started capture's overlay hand over a selection lives with the
// capture lock on the capture side.
//
// Lock order: the group lock before the last-result lock, never the reverse.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::ocr {

inline constexpr const char* kOcrGroupChangedEvent = "ocr-group-changed";

struct OcrCaptureContext {
  std::uint64_t generation = 0;
  std::uint64_t key = 0;  // 0 for a single recognition
  bool group = false;
  bool operator==(const OcrCaptureContext&) const = default;
};

struct OcrGroupStatus {
  std::optional<std::string> text;  // none when the joined text is empty
  std::uint64_t items = 0;
  std::uint64_t characters = 0;
};

// Texts in key order, separated by a blank line.
std::string join_text_blocks(const std::map<std::uint64_t, std::string>& entries);

struct OcrTextGroupData {
  std::uint64_t generation = 0;
  std::uint64_t nextKey = 0;
  std::map<std::uint64_t, std::string> entries;
};

// The group and the last result, each behind its own lock.
class OcrTextState {
 public:
  OcrTextState() = default;
  OcrTextState(const OcrTextState&) = delete;
  OcrTextState& operator=(const OcrTextState&) = delete;

  // The pending context of a starting recognition capture: a group capture
  // reserves the next key; a single one clears the group first.
  OcrCaptureContext prepare_capture_context(bool group, const std::function<void(const std::string&)>& emit);

  // Runs `body` with the group locked (a recognition's steps that must see
  // one generation).
  template <class F>
  auto with_group(F&& body) {
    std::lock_guard lock(group_mutex_);
    return body(group_);
  }

  std::optional<std::string> last_result() const;
  void set_last_result(std::string text);
  OcrGroupStatus group_status() const;

  std::uint64_t clear_ocr_text_group(const std::function<void(const std::string&)>& emit);
  // Calls `emit` with the payload of "ocr-group-changed".
  void emit_ocr_group_changed(const std::function<void(const std::string&)>& emit) const;

 private:
  mutable std::mutex group_mutex_;  // before the last-result lock
  OcrTextGroupData group_;
  mutable std::mutex last_mutex_;
  std::optional<std::string> last_;
};

std::string write_ocr_group_status_json(const OcrGroupStatus& status);
std::string write_ocr_group_changed_json(const OcrGroupStatus& status, bool has_last_result);

}  // namespace vexlo::ocr
