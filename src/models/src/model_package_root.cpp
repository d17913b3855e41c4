// The root folder of a package family: its canonical form and its one lock.
#include <exception>
#include <map>
#include <system_error>
#include <vector>

#include "vexlo/core/io_error.h"
#include "vexlo/models/model_errors.h"
#include "vexlo/models/model_package.h"

namespace vexlo::models {
namespace fs = std::filesystem;

namespace {

struct RootRegistry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<PackageRootLock>> locks;
};
RootRegistry& registry() {
  static RootRegistry r;
  return r;
}

// The canonical form of the root, through its nearest existing ancestor when
// it does not exist yet. A path converts from a text: every refusal here is
// built as an error.
Result<fs::path> resolve_root(const fs::path& root, const PackageRootTexts& texts) {
  std::vector<fs::path> set_aside;
  fs::path current = root;
  for (;;) {
    std::error_code ec;
    fs::path canonical = fs::canonical(current, ec);
    if (!ec) {
      // The components set aside do not exist, so no link can hide among
      // them: their dots are resolved by the text alone.
      for (auto it = set_aside.rbegin(); it != set_aside.rend(); ++it) canonical /= *it;
      return canonical.lexically_normal();
    }
    if (ec != std::errc::no_such_file_or_directory)
      return with_family_prefix(texts.resolve_prefix, io::from_errno(ec.value()));
    fs::path name = current.filename();
    fs::path parent = current.parent_path();
    if (name.empty() || parent == current) return make_error(kModelRootInvalid, std::string(texts.no_ancestor));
    set_aside.push_back(name);
    current = parent;
  }
}

}  // namespace

PackageRootGuard::PackageRootGuard(std::shared_ptr<PackageRootLock> lock)
    : lock_(std::move(lock)), uncaught_(std::uncaught_exceptions()) {}
PackageRootGuard::PackageRootGuard(PackageRootGuard&& other) noexcept
    : lock_(std::move(other.lock_)), uncaught_(other.uncaught_) {}
PackageRootGuard::~PackageRootGuard() {
  if (!lock_) return;
  if (std::uncaught_exceptions() > uncaught_) lock_->poisoned = true;
  lock_->mutex.unlock();
}

Result<PackageRoot> open_package_root(const fs::path& root, const PackageRootTexts& texts) {
  if (!root.is_absolute()) return make_error(kModelRootInvalid, std::string(texts.not_absolute));
  VX_ASSIGN_OR_RETURN(fs::path resolved, resolve_root(root, texts));
  // Paths on this system are case-sensitive: the key is the resolved text.
  std::shared_ptr<PackageRootLock> lock;
  {
    std::lock_guard<std::mutex> guard(registry().mutex);
    auto& slot = registry().locks[resolved.string()];
    if (!slot) slot = std::make_shared<PackageRootLock>();
    lock = slot;
  }
  return PackageRoot{std::move(resolved), std::move(lock)};
}

Result<PackageRootGuard> try_lock_package_root(const std::shared_ptr<PackageRootLock>& lock,
                                               const PackageRootTexts& texts) {
  if (!lock->mutex.try_lock()) return package_refused(std::string(texts.busy));
  if (lock->poisoned) {
    lock->mutex.unlock();
    return package_needs_recovery(std::string(texts.poisoned));
  }
  return PackageRootGuard(lock);
}

}  // namespace vexlo::models
