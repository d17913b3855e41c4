#pragma once
// The overlay update gate: code that builds, moves, shows or resets capture
// overlay windows holds an overlay admission; an update preparation may
// begin only while none is alive, and while a preparation holds the gate no
// admission is granted. Tokens release their effect when dropped, on any
// thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::capture {
struct CaptureStates;
}

namespace vexlo::commands {
class App;
}

namespace vexlo::capture {

inline constexpr const char* kOverlayUpdateNotConfigured = "OVERLAY_UPDATE_NOT_CONFIGURED";
inline constexpr const char* kOverlayAdmissionPoisoned = "OVERLAY_ADMISSION_POISONED";
inline constexpr const char* kOverlayAdmissionOverflow = "OVERLAY_ADMISSION_OVERFLOW";
inline constexpr const char* kOverlayUpdateFrozen = "OVERLAY_UPDATE_FROZEN";
inline constexpr const char* kOverlayUpdateBusy = "OVERLAY_UPDATE_BUSY";
inline constexpr const char* kOverlayUpdateStaleOperation = "OVERLAY_UPDATE_STALE_OPERATION";
inline constexpr const char* kOverlayUpdateStaleGeneration = "OVERLAY_UPDATE_STALE_GENERATION";
inline constexpr const char* kOverlayUpdatePinned = "OVERLAY_UPDATE_PINNED";
inline constexpr const char* kOverlayUpdateStalePin = "OVERLAY_UPDATE_STALE_PIN";

namespace detail {
struct GateCore;
}

class OverlayAdmission {
 public:
  OverlayAdmission(OverlayAdmission&&) noexcept = default;
  OverlayAdmission& operator=(OverlayAdmission&&) noexcept;
  ~OverlayAdmission();

 private:
  friend class OverlayUpdateGate;
  explicit OverlayAdmission(std::shared_ptr<detail::GateCore> core) : core_(std::move(core)) {}
  void release();
  std::shared_ptr<detail::GateCore> core_;
};

class OverlayUpdateToken {
 public:
  OverlayUpdateToken(OverlayUpdateToken&&) noexcept = default;
  OverlayUpdateToken& operator=(OverlayUpdateToken&&) noexcept;
  ~OverlayUpdateToken();
  std::uint64_t generation() const { return generation_; }

 private:
  friend class OverlayUpdateGate;
  OverlayUpdateToken(std::shared_ptr<detail::GateCore> core, std::uint64_t generation)
      : core_(std::move(core)), generation_(generation) {}
  void abandon();
  std::shared_ptr<detail::GateCore> core_;  // null once disarmed
  std::uint64_t generation_ = 0;
};

class OverlayUpdatePin {
 public:
  OverlayUpdatePin(OverlayUpdatePin&&) noexcept = default;
  OverlayUpdatePin& operator=(OverlayUpdatePin&&) noexcept;
  ~OverlayUpdatePin();

 private:
  friend class OverlayUpdateGate;
  OverlayUpdatePin(std::shared_ptr<detail::GateCore> core, std::string operation, std::uint64_t generation)
      : core_(std::move(core)), operation_(std::move(operation)), generation_(generation) {}
  void release();
  std::shared_ptr<detail::GateCore> core_;
  std::string operation_;
  std::uint64_t generation_ = 0;
};

// Shared by the runtime registry (a managed state) and the tokens.
class OverlayUpdateGate {
 public:
  OverlayUpdateGate();

  Result<OverlayAdmission> admit_overlay_operation() const;
  Result<OverlayUpdateToken> begin_overlay_update() const;
  Status bind_overlay_update_operation(const OverlayUpdateToken& token, std::string_view operation) const;
  Status freeze_overlay_update(OverlayUpdateToken token) const;
  Status clear_overlay_update_operation(std::string_view operation) const;
  Result<OverlayUpdatePin> pin_overlay_update(std::string_view operation) const;
  Status verify_overlay_update_pin(const OverlayUpdatePin& pin) const;

  // For tests and diagnostics.
  std::uint64_t active_admissions() const;
  // Marks the gate's lock as lost; every operation answers
  // "OVERLAY_ADMISSION_POISONED" from then on.
  void poison_for_test() const;

 private:
  std::shared_ptr<detail::GateCore> core_;
};

// The one entry for overlay admissions: "OVERLAY_UPDATE_NOT_CONFIGURED" when
// the application manages no gate.
Result<OverlayAdmission> reserve_overlay_window(commands::App& app, capture::CaptureStates& capture_states);

// From a list of window labels, those of capture overlays, in list order.
std::vector<std::string> overlay_window_labels(const std::vector<std::string>& labels);

}  // namespace vexlo::capture
