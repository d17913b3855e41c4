#include "vexlo/models/model_lease.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <mutex>
#include <set>

#include "vexlo/core/error_text.h"
#include "vexlo/core/io_error.h"
#include "vexlo/models/model_errors.h"
#include "vexlo/platform/process.h"
#include "vexlo/runtime/publication.h"

namespace vexlo::models {
namespace stdfs = std::filesystem;
namespace us = update_safety;

struct ModelLeaseAccess {
  static ModelLease make(const ModelLeaseTexts& texts) {
    ModelLease lease;
    lease.texts_ = &texts;
    return lease;
  }
  static const ModelLeaseTexts& texts(const ModelLease& l) { return *l.texts_; }
  static std::optional<us::UpdateLease>& operation(ModelLease& l) { return l.operation_; }
  static std::optional<us::UpdateLease>& destination(ModelLease& l) { return l.destination_lease_; }
  static stdfs::path& path(ModelLease& l) { return l.destination_; }
  static std::optional<stdfs::path>& partial(ModelLease& l) { return l.partial_; }
};

namespace {

constexpr std::string_view kPartialExtension = "partial";

// The process-wide set of reserved model files. Held only to test, insert
// or erase one path, never while another lock is held.
struct ModelRegistry {
  std::mutex mu;
  std::set<std::string> reserved;
};
ModelRegistry& model_operation_registry() {
  static ModelRegistry registry;
  return registry;
}

// An update-safety refusal is told by its code alone.
Error refusal_error(const ModelLeaseTexts& texts, const Error& refusal) {
  return code_only(model_error_code(texts, refusal));
}

std::optional<Error> completion_failure(const ModelLeaseTexts& texts, us::UpdateLease lease) {
  auto done = us::complete_update_lease(std::move(lease), false);
  if (done) return std::nullopt;
  return refusal_error(texts, done.error());
}

// Begins and starts one update-safety lease.
Result<us::UpdateLease> started(const ModelLeaseTexts& texts, Result<us::UpdateLease> begun) {
  const RefusalError code = [&texts](const Error& refusal) { return refusal_error(texts, refusal); };
  return start_model_update_lease(std::move(begun), code, code);
}

// "<prefix>-<ns>-<pid>-<seq>.partial" -> pid.
std::optional<pid_t> partial_owner(std::string_view prefix, std::string_view name) {
  const std::string head = std::string(prefix) + "-";
  const std::string tail = "." + std::string(kPartialExtension);
  if (name.size() <= head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) return std::nullopt;
  std::string_view middle = name.substr(head.size(), name.size() - head.size() - tail.size());
  const auto first = middle.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  middle.remove_prefix(first + 1);
  const auto second = middle.find('-');
  if (second == std::string_view::npos) return std::nullopt;
  long long pid = 0;
  auto [end, ec] = std::from_chars(middle.data(), middle.data() + second, pid);
  if (ec != std::errc() || end != middle.data() + second || pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// Temporary files of processes that no longer run (a download killed half
// way) would otherwise stay for ever, up to a whole model each. A process
// id taken over by another program keeps its file until that one ends.
void remove_dead_partials(std::string_view prefix, const stdfs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const pid_t self = ::getpid();
  while (dirent* entry = ::readdir(dir)) {
    const auto owner = partial_owner(prefix, entry->d_name);
    if (!owner || *owner == self) continue;
    if (platform::process_exists(*owner)) continue;
    (void)::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

// A path converts from a text: every refusal here is built as an error.
Result<stdfs::path> canonical_destination(const stdfs::path& destination, const ModelLeaseTexts& texts) {
  if (!destination.has_parent_path() || destination.parent_path().empty())
    return make_error(kModelPathInvalid, "Missing model parent");
  const stdfs::path parent = destination.parent_path();
  std::error_code ec;
  stdfs::create_directories(parent, ec);
  if (ec) return io::from_errno(ec.value());
  const stdfs::path canonical = stdfs::canonical(parent, ec);
  if (ec) return io::from_errno(ec.value());
  if (!destination.has_filename()) return make_error(kModelPathInvalid, "Missing model name");
  const stdfs::path full = canonical / destination.filename();
  struct stat st {};
  if (::lstat(full.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)))
    return make_error(kModelNotRegularFile, std::string(texts.not_regular_file));
  return full;
}

}  // namespace

std::string model_error_code(const ModelLeaseTexts& texts, const Error& refusal) {
  return us::error_code_text(texts.code_prefix, refusal);
}

Result<ModelLease> reserve_model_operation(const stdfs::path& destination, const us::UpdateSafety& safety,
                                           const ModelLeaseTexts& texts) {
  VX_ASSIGN_OR_RETURN(us::UpdateLease operation,
                      started(texts, safety.begin_update_lease(us::TaskKind::Sidecar, texts.operation_label)));
  // Every failure from here on completes the operation lease; a failed
  // completion's code replaces the first error.
  const auto fail = [&](Error error) -> Error {
    std::optional<Error> completion = completion_failure(texts, std::move(operation));
    return completion ? std::move(*completion) : std::move(error);
  };
  auto full = canonical_destination(destination, texts);
  if (!full) return fail(std::move(full).error());
  auto parts = runtime::split_destination_path(full->string());
  if (!parts.ok()) return fail(std::move(parts).error());
  // The registry is asked first: update safety itself refuses a second
  // lease on the same file, and the pages must learn that the model is
  // busy, not that a resource is.
  ModelRegistry& registry = model_operation_registry();
  bool inserted = false;
  {
    std::lock_guard lock(registry.mu);
    inserted = registry.reserved.insert(full->string()).second;
  }
  if (!inserted) return fail(make_error(kModelBusy, std::string(texts.busy)));
  auto dest_lease = started(texts, safety.begin_witnessed_update_lease(std::nullopt, us::OwnedResource(parts->key, 0),
                                                                      texts.destination_label));
  if (!dest_lease) {
    {
      std::lock_guard lock(registry.mu);
      registry.reserved.erase(full->string());
    }
    return fail(std::move(dest_lease).error());
  }
  remove_dead_partials(texts.partial_prefix, full->parent_path());
  ModelLease lease = ModelLeaseAccess::make(texts);
  ModelLeaseAccess::operation(lease).emplace(std::move(operation));
  ModelLeaseAccess::destination(lease).emplace(std::move(*dest_lease));
  ModelLeaseAccess::path(lease) = std::move(*full);
  return lease;
}

Result<ModelPartial> create_model_partial(ModelLease& lease) {
  auto name = runtime::publication_temp_name(ModelLeaseAccess::texts(lease).partial_prefix, kPartialExtension);
  if (!name.ok()) return code_only(name.error().code);
  const stdfs::path path = lease.destination().parent_path() / *name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return io::from_errno(errno);
  // A second temporary on the same lease replaces the record; no caller
  // makes one, and the folder sweep of a later reservation cannot reach a
  // file of a live process, so the earlier file is removed here.
  if (auto& earlier = ModelLeaseAccess::partial(lease); earlier) (void)::unlink(earlier->c_str());
  ModelLeaseAccess::partial(lease) = path;
  return ModelPartial{path, fs::UniqueFd(fd)};
}

Status release_model_lease(ModelLease lease) {
  const ModelLeaseTexts& texts = ModelLeaseAccess::texts(lease);
  if (const auto& partial = lease.partial(); partial) {
    if (::unlink(partial->c_str()) != 0 && errno != ENOENT) {
      // Both update-safety leases stay abandoned and the model stays busy.
      return make_error(kModelCleanupUnconfirmed, std::string(texts.cleanup_unconfirmed) + io::errno_text(errno));
    }
  }
  auto& dest = ModelLeaseAccess::destination(lease);
  if (dest) {
    auto done = us::complete_update_lease(std::move(*dest), false);
    dest.reset();
    if (!done) return refusal_error(texts, done.error());
  }
  auto& operation = ModelLeaseAccess::operation(lease);
  if (operation) {
    auto done = us::complete_update_lease(std::move(*operation), false);
    operation.reset();
    if (!done) return refusal_error(texts, done.error());
  }
  ModelRegistry& registry = model_operation_registry();
  std::lock_guard lock(registry.mu);
  registry.reserved.erase(lease.destination().string());
  return {};
}

Result<us::UpdateLease> start_model_update_lease(Result<us::UpdateLease> begun,
                                                 const RefusalError& begin_refused, const RefusalError& start_refused) {
  if (!begun) return begin_refused(begun.error());
  us::UpdateLease lease = std::move(*begun);
  if (auto run = us::run_under_update_lease(lease); !run) {
    Error refused = start_refused(run.error());
    { us::UpdateLease abandoned = std::move(lease); }
    return refused;
  }
  return lease;
}

Status remove_model_file(const stdfs::path& file, std::string_view context) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return io::from_errno(errno, context);
  return {};
}

bool model_reserved(const stdfs::path& destination) {
  ModelRegistry& registry = model_operation_registry();
  std::lock_guard lock(registry.mu);
  return registry.reserved.count(destination.string()) != 0;
}

}  // namespace vexlo::models
