#pragma once
// The checkpoint folder's record: the release the installation enrolled
// from and the floor, the lowest release that may still be installed. The
// floor only rises; every read is compared with the copy last written, so a
// record changed behind the updater's back is never trusted. Failures are
// 1 (the store or its bytes) and 2 (a rule broken).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/updater/envelope_verify.h"
#include "vexlo/updater/protected_folder.h"
#include "vexlo/updater/update_records.h"

namespace vexlo::updater {

class BaselineStore {
 public:
  static Result<BaselineStore> create(const std::filesystem::path& folder, std::string_view policy,
                                      std::string_view version_text, std::uint64_t sequence);
  // `repair` lets a whole payload behind a leftover pending-commit marker
  // clear the marker; without it such a folder stays in recovery.
  static Result<BaselineStore> open(const std::filesystem::path& folder, std::string_view policy,
                                    std::string_view running_version, std::uint64_t running_sequence,
                                    bool repair = true);

  // The stored floor after a full check, none when there is none yet.
  Result<std::optional<ReleaseFloor>> read_floor() const;
  Status raise_floor(const VerifiedRelease& release);

  const PolicyBaseline& record() const { return record_; }

  BaselineStore(BaselineStore&&) = default;
  BaselineStore& operator=(BaselineStore&&) = default;

 private:
  BaselineStore(ProtectedFolder folder, PolicyBaseline record) : folder_(std::move(folder)), record_(std::move(record)) {}
  Result<PolicyBaseline> read_record() const;

  ProtectedFolder folder_;
  PolicyBaseline record_;
};

// The record's own rules, as a repair check for an interrupted replacement.
bool baseline_payload_valid(std::string_view payload, std::string_view policy);

}  // namespace vexlo::updater
