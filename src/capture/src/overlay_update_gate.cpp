/*
 * Keeps overlay operations and an overlay update from overlapping. Admissions, update tokens and
 * pins are handles on one shared, mutex-guarded core, and each gives up its hold when destroyed.
 * An update is reserved, bound to an operation id, frozen, possibly pinned, and cleared back to
 * idle once no pins remain. Dropping the token before the freeze abandons the update; after it,
 * only the operation id can end it. Generation numbers keep a handle of an earlier update from
 * touching the current one.
 */
#include "vexlo/capture/overlay_update_gate.h"

#include <limits>

#include "vexlo/commands/app.h"
#include "vexlo/capture/capture_states.h"

namespace vexlo::capture {
namespace detail {

// Admissions and an update exclude each other: active_admissions can be above zero only while the
// operation is Idle. The id is non-empty only while Bound. pins and frozen have meaning only
// within an update and are reset when the next one begins.
struct GateCore {
  enum class Operation { Idle, Reserved, Bound };
  std::mutex mu;
  // Once set, the gate's operations return the poisoned error and the handles leave the counters
  // alone; nothing here clears it.
  bool poisoned = false;
  Operation operation = Operation::Idle;
  std::string bound_id;
  std::uint64_t current_generation = 0;
  std::uint64_t pins = 0;
  bool frozen = false;
  // Only ever goes up, so a generation is not reused. The first update gets 1, and 0 means there
  // has been none.
  std::uint64_t generation_counter = 0;
  std::uint64_t active_admissions = 0;
};

}  // namespace detail

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
using Op = detail::GateCore::Operation;

Error code(const char* c) { return make_error(c, ""); }

}  // namespace

// The hold already owned is given back before the other is taken over. The source is left without
// a core, so its destructor does nothing.
OverlayAdmission& OverlayAdmission::operator=(OverlayAdmission&& other) noexcept {
  if (this != &other) {
    release();
    core_ = std::move(other.core_);
  }
  return *this;
}
OverlayAdmission::~OverlayAdmission() { release(); }
// The lock's scope closes before the core is dropped: this may be the last reference, and the
// mutex must not be destroyed while it is held.
void OverlayAdmission::release() {
  if (!core_) return;
  {
    std::lock_guard lock(core_->mu);
    if (!core_->poisoned && core_->active_admissions > 0) --core_->active_admissions;
  }
  core_.reset();
}

OverlayUpdateToken& OverlayUpdateToken::operator=(OverlayUpdateToken&& other) noexcept {
  if (this != &other) {
    abandon();
    core_ = std::move(other.core_);
    generation_ = other.generation_;
  }
  return *this;
}
OverlayUpdateToken::~OverlayUpdateToken() { abandon(); }
// Returns the gate to Idle from Reserved or Bound, but only for the token's own generation. A
// frozen update is out of reach, because freezing takes the core away from the token.
void OverlayUpdateToken::abandon() {
  if (!core_) return;
  {
    std::lock_guard lock(core_->mu);
    if (!core_->poisoned && core_->operation != Op::Idle && core_->current_generation == generation_) {
      core_->operation = Op::Idle;
      core_->bound_id.clear();
    }
  }
  core_.reset();
}

OverlayUpdatePin& OverlayUpdatePin::operator=(OverlayUpdatePin&& other) noexcept {
  if (this != &other) {
    release();
    core_ = std::move(other.core_);
    operation_ = std::move(other.operation_);
    generation_ = other.generation_;
  }
  return *this;
}
OverlayUpdatePin::~OverlayUpdatePin() { release(); }
// The count drops only if the same update is still bound, matched by generation and id; otherwise
// the pin belongs to an update that has ended.
void OverlayUpdatePin::release() {
  if (!core_) return;
  {
    std::lock_guard lock(core_->mu);
    if (!core_->poisoned && core_->operation == Op::Bound && core_->current_generation == generation_ &&
        core_->bound_id == operation_ && core_->pins > 0)
      --core_->pins;
  }
  core_.reset();
}

OverlayUpdateGate::OverlayUpdateGate() : core_(std::make_shared<detail::GateCore>()) {}

// Any number of admissions may be out at once; an update in any stage past Idle refuses new ones.
Result<OverlayAdmission> OverlayUpdateGate::admit_overlay_operation() const {
  std::lock_guard lock(core_->mu);
  if (core_->poisoned) return code(kOverlayAdmissionPoisoned);
  if (core_->operation != Op::Idle) return code(kOverlayUpdateFrozen);
  if (core_->active_admissions == kMax) return code(kOverlayAdmissionOverflow);
  ++core_->active_admissions;
  return OverlayAdmission(core_);
}

// Does not wait for admissions to end: with two outstanding it returns busy, and the caller has to
// try again after both are released.
Result<OverlayUpdateToken> OverlayUpdateGate::begin_overlay_update() const {
  std::lock_guard lock(core_->mu);
  if (core_->poisoned) return code(kOverlayAdmissionPoisoned);
  if (core_->operation != Op::Idle || core_->active_admissions != 0) return code(kOverlayUpdateBusy);
  if (core_->generation_counter == kMax) return code(kOverlayAdmissionOverflow);
  core_->current_generation = ++core_->generation_counter;
  core_->operation = Op::Reserved;
  // Clearing an update leaves frozen set, so it has to be reset here; otherwise the next update
  // could not be frozen.
  core_->pins = 0;
  core_->frozen = false;
  return OverlayUpdateToken(core_, core_->current_generation);
}

// Works once per update, since a second call finds it Bound and not Reserved. Empty ids are
// refused because an empty id stands for no operation.
Status OverlayUpdateGate::bind_overlay_update_operation(const OverlayUpdateToken& token, std::string_view operation) const {
  if (operation.empty()) return code(kOverlayUpdateStaleOperation);
  std::lock_guard lock(core_->mu);
  if (core_->poisoned) return code(kOverlayAdmissionPoisoned);
  if (core_->operation != Op::Reserved || token.generation_ != core_->current_generation)
    return code(kOverlayUpdateStaleGeneration);
  core_->operation = Op::Bound;
  core_->bound_id = std::string(operation);
  return {};
}

// The token is taken by value and is spent either way: disarmed on success, abandoned on failure.
Status OverlayUpdateGate::freeze_overlay_update(OverlayUpdateToken token) const {
  {
    std::lock_guard lock(core_->mu);
    if (core_->poisoned) return code(kOverlayAdmissionPoisoned);
    if (core_->operation == Op::Bound && token.generation_ == core_->current_generation && !core_->frozen) {
      core_->frozen = true;
      token.core_.reset();  // disarmed
      return {};
    }
  }
  // Dropped armed on return: the preparation is abandoned.
  return code(kOverlayUpdateStaleGeneration);
}

// Ends the update by id, as the token is gone by now. While a pin is held it returns pinned and
// changes nothing, so the call can be repeated later.
Status OverlayUpdateGate::clear_overlay_update_operation(std::string_view operation) const {
  std::lock_guard lock(core_->mu);
  if (core_->poisoned) return code(kOverlayAdmissionPoisoned);
  if (operation.empty() || core_->operation != Op::Bound || core_->bound_id != operation || !core_->frozen)
    return code(kOverlayUpdateStaleOperation);
  if (core_->pins != 0) return code(kOverlayUpdatePinned);
  core_->operation = Op::Idle;
  core_->bound_id.clear();
  return {};
}

// Only a frozen update can be pinned. Each pin stores id and generation, so it can later be
// matched against the update it was made for.
Result<OverlayUpdatePin> OverlayUpdateGate::pin_overlay_update(std::string_view operation) const {
  std::lock_guard lock(core_->mu);
  if (core_->poisoned) return code(kOverlayAdmissionPoisoned);
  if (operation.empty() || core_->operation != Op::Bound || core_->bound_id != operation || !core_->frozen)
    return code(kOverlayUpdateStaleOperation);
  if (core_->pins == kMax) return code(kOverlayAdmissionOverflow);
  ++core_->pins;
  return OverlayUpdatePin(core_, std::string(operation), core_->current_generation);
}

Status OverlayUpdateGate::verify_overlay_update_pin(const OverlayUpdatePin& pin) const {
  std::lock_guard lock(core_->mu);
  if (core_->poisoned) return code(kOverlayAdmissionPoisoned);
  if (core_->operation == Op::Bound && pin.generation_ == core_->current_generation && core_->frozen &&
      core_->bound_id == pin.operation_ && core_->pins != 0)
    return {};
  return code(kOverlayUpdateStalePin);
}

std::uint64_t OverlayUpdateGate::active_admissions() const {
  std::lock_guard lock(core_->mu);
  return core_->active_admissions;
}

void OverlayUpdateGate::poison_for_test() const {
  std::lock_guard lock(core_->mu);
  core_->poisoned = true;
}

// The caller must keep the returned admission for as long as the overlay is being opened; dropping
// it at once would let an update begin.
Result<OverlayAdmission> reserve_overlay_window(commands::App&, capture::CaptureStates& capture_states) {
  auto gate = capture_states.overlay_update_gate;
  if (!gate) return code(kOverlayUpdateNotConfigured);
  return gate->admit_overlay_operation();
}

std::vector<std::string> overlay_window_labels(const std::vector<std::string>& labels) {
  std::vector<std::string> out;
  // The prefix must stand at the start: "overlay-0" is kept and "quick-overlay" is not. The input
  // order is preserved.
  for (const auto& l : labels)
    if (l.size() >= 8 && l.compare(0, 8, "overlay-") == 0) out.push_back(l);
  return out;
}

}  // namespace vexlo::capture
