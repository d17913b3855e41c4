#pragma once
// The OCR text group (texts of several recognition captures, in the order the
// captures started), the last recognised text, and the one-time admission
// that lets only the started capture's overlay hand over a selection.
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

inline constexpr const char* kOcrAdmissionInvalid = "OCR_ADMISSION_INVALID";
inline constexpr const char* kOcrAdmissionRequired = "OCR_ADMISSION_REQUIRED";
inline constexpr const char* kOcrCallerRejected = "OCR_CALLER_REJECTED";
inline constexpr const char* kOcrGroupChangedEvent = "ocr-group-changed";

struct OcrCaptureContext {
  std::uint64_t generation = 0;
  std::uint64_t key = 0;  // 0 for a single recognition
  bool group = false;
  bool operator==(const OcrCaptureContext&) const = default;
};

struct OcrAdmission {
  std::string nonce;
  std::uint32_t overlayCount = 0;
  OcrCaptureContext context;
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
  mutable std::mutex group_mutex_;  // before last_mutex_
  OcrTextGroupData group_;
  mutable std::mutex last_mutex_;
  std::optional<std::string> last_;
};

// The admission slot; the caller holds the capture lock around both calls.
class OcrAdmissionSlot {
 public:
  Status issue_ocr_admission(std::uint32_t overlay_count, std::string nonce, OcrCaptureContext context);
  Result<OcrCaptureContext> consume_ocr_admission(std::string_view caller_label, std::uint32_t screen_number,
                                                  std::string_view nonce);
  void clear() { slot_.reset(); }
  bool holds_admission() const { return slot_.has_value(); }

 private:
  std::optional<OcrAdmission> slot_;
};

std::string write_ocr_group_status_json(const OcrGroupStatus& status);
std::string write_ocr_group_changed_json(const OcrGroupStatus& status, bool has_last_result);

}  // namespace vexlo::ocr
