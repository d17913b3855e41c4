#pragma once
// One lock per package, by canonical path, under which the readers and
// writers of the package's document, journal and checkpoints take turns.
// The process-wide table holds only weak references: a lock lives while
// somebody holds it, and two spellings of one folder share one lock.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "vexlo/core/result.h"

namespace vexlo::nle::packages {

class ProjectRecoveryLock {
 public:
  explicit ProjectRecoveryLock(std::string canonical_path) : path_(std::move(canonical_path)) {}
  const std::string& path() const { return path_; }

  class Guard {
   public:
    Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), unwinding_(other.unwinding_) {}
    Guard& operator=(Guard&&) = delete;
    // A holder that leaves through an exception poisons the lock: what it
    // was writing may be half done.
    ~Guard();

   private:
    friend class ProjectRecoveryLock;
    explicit Guard(ProjectRecoveryLock* owner) : owner_(owner), unwinding_(std::uncaught_exceptions()) {}
    ProjectRecoveryLock* owner_;
    int unwinding_;
  };

  // "NLE project recovery lock is poisoned: <canonical path>" once a holder failed.
  Result<Guard> lock();

 private:
  std::mutex mu_;
  std::string path_;
  bool poisoned_ = false;  // guarded by mu_ (set by the holder before it unlocks)
};

// "Resolve NLE project lock path <path>: <system text>" when the folder
// cannot be resolved; "NLE project lock registry is poisoned" after a
// failure inside the registry.
Result<std::shared_ptr<ProjectRecoveryLock>> acquire_project_recovery_lock(const std::filesystem::path& package);

}  // namespace vexlo::nle::packages
