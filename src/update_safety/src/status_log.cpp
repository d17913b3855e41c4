/*
 * Turns preparation status into JSON records, one per change. The last status and its normalised
 * sticker labels are kept under a mutex, and a report equal to them yields nothing, so repeated
 * identical reports add no record.
 */
#include "vexlo/update_safety/status_log.h"

#include <algorithm>

#include "vexlo/update_safety/preparation_texts.h"

namespace vexlo::update_safety {
namespace {

constexpr std::size_t kLongestLabel = 28;
constexpr std::size_t kMostLabels = 32;

bool same(const PreparationStatusView& a, const PreparationStatusView& b) {
  return a.phase == b.phase && a.operation == b.operation && a.waiting == b.waiting &&
         a.missing_boundaries == b.missing_boundaries && a.installation_available == b.installation_available;
}

json::Value strings(const std::vector<std::string>& list) {
  json::Value out = json::Value::array();
  for (const std::string& s : list) out.push_back(s);
  return out;
}

}  // namespace

// Labels over 28 bytes are dropped, not shortened. Sorting has to come first, as unique removes
// just neighbouring repeats, and it makes lists in different order compare equal. Of 40 distinct
// labels the first 32 in byte order remain.
std::vector<std::string> normalise_pending_sticker_windows(const std::vector<std::string>& labels) {
  std::vector<std::string> out;
  for (const std::string& label : labels)
    if (label.size() <= kLongestLabel && is_sticker_window_label(label)) out.push_back(label);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  if (out.size() > kMostLabels) out.resize(kMostLabels);
  return out;
}

std::optional<json::Value> PreparationStatusLog::record_preparation_status_change(
    const PreparationStatusView& status, const std::vector<std::string>& pending_stickers) {
  std::vector<std::string> pending = normalise_pending_sticker_windows(pending_stickers);
  std::lock_guard lock(mu_);
  // Compares the normalised labels, so a change that falls beyond the limit of 32 counts as no
  // change.
  if (last_ && same(last_->status, status) && last_->pending == pending) return std::nullopt;
  // Stored under the same lock as the comparison, so two threads reporting the same new status get
  // one record between them.
  last_ = Last{status, pending};
  json::Value record = json::Value::object();
  record["phase"] = status.phase;
  record["operationId"] = status.operation ? json::Value(*status.operation) : json::Value(nullptr);
  record["waitingFor"] = status.waiting ? strings(*status.waiting) : json::Value(nullptr);
  record["pendingStickerWindows"] = strings(pending);
  record["missingBoundaries"] = strings(status.missing_boundaries);
  record["installationAvailable"] = status.installation_available;
  return record;
}

}  // namespace vexlo::update_safety
