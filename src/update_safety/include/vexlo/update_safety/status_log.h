#pragma once
// Keeps the diagnostics log free of repetitions while the main page polls
// the preparation status: a record only when something changed.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/json.h"

namespace vexlo::update_safety {

struct PreparationStatusView {
  std::string phase;
  std::optional<std::string> operation;
  std::optional<std::vector<std::string>> waiting;
  std::vector<std::string> missing_boundaries;
  bool installation_available = false;
};

// Sticker window labels only, ascending, unique, at most the first 32.
std::vector<std::string> normalise_pending_sticker_windows(const std::vector<std::string>& labels);

class PreparationStatusLog {
 public:
  // The record to log, or none when nothing changed since the last one.
  std::optional<json::Value> record_preparation_status_change(const PreparationStatusView& status,
                                                              const std::vector<std::string>& pending_stickers);

 private:
  struct Last {
    PreparationStatusView status;
    std::vector<std::string> pending;
  };
  std::mutex mu_;
  std::optional<Last> last_;
};

}  // namespace vexlo::update_safety
