/*
 * Hands out one shared lock per project folder within this process. A caller acquires the lock
 * object by path, keeps the shared pointer, then calls lock() and works while the returned guard
 * lives. Both the registry and each lock can become poisoned, after which they refuse further use.
 */
#include "vexlo/nle/packages/recovery_lock.h"

#include <map>
#include <system_error>

#include "vexlo/core/io_error.h"

namespace vexlo::nle::packages {
namespace {

constexpr const char* kLockCode = "NLE_RECOVERY_LOCK";

struct Registry {
  std::mutex mu;
  bool poisoned = false;
  std::map<std::string, std::weak_ptr<ProjectRecoveryLock>, std::less<>> locks;
};

Registry& registry() {
  static Registry* instance = new Registry();  // never destroyed: used until the process ends
  return *instance;
}

}  // namespace

ProjectRecoveryLock::Guard::~Guard() {
  if (!owner_) return;
  // More exceptions in flight than the stored count means the guarded work was cut short. The flag
  // is set before the unlock so the next holder sees it.
  if (std::uncaught_exceptions() > unwinding_) owner_->poisoned_ = true;
  owner_->mu_.unlock();
}

Result<ProjectRecoveryLock::Guard> ProjectRecoveryLock::lock() {
  mu_.lock();
  if (poisoned_) {
    // No guard exists on this path, so the mutex is released by hand.
    mu_.unlock();
    return make_error(kLockCode, "NLE project recovery lock is poisoned: " + path_);
  }
  return Guard(this);
}

Result<std::shared_ptr<ProjectRecoveryLock>> acquire_project_recovery_lock(const std::filesystem::path& package) {
  std::error_code ec;
  // Different spellings of one folder must reach the same map key; a folder that does not exist
  // fails here.
  std::filesystem::path canonical = std::filesystem::canonical(package, ec);
  if (ec)
    return make_error(kLockCode, "Resolve NLE project lock path " + package.string() + ": " + io::errno_text(ec.value()));
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  if (r.poisoned) return make_error(kLockCode, "NLE project lock registry is poisoned");
  try {
    auto& slot = r.locks[canonical.native()];
    // The map holds weak pointers, so an expired entry is simply refilled under the same key.
    if (auto alive = slot.lock()) return alive;
    auto made = std::make_shared<ProjectRecoveryLock>(canonical.native());
    slot = made;
    return made;
  } catch (...) {
    r.poisoned = true;
    return make_error(kLockCode, "NLE project lock registry is poisoned");
  }
}

}  // namespace vexlo::nle::packages
