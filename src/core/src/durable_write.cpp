#include "vexlo/core/durable_write.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "vexlo/core/digest.h"
#include "vexlo/core/durable_temp_sweep.h"
#include "vexlo/core/file_at.h"
#include "vexlo/core/file_identity.h"
#include "vexlo/core/file_publish.h"
#include "vexlo/core/file_receipt.h"
#include "vexlo/core/ids.h"
#include "vexlo/core/io_error.h"

namespace vexlo {
namespace {

constexpr std::string_view kTempPrefix = ".vexlo-save-";
constexpr std::string_view kTempSuffix = ".tmp";

// The temporary while the writer owns it. Left armed on any unexpected way
// out, it removes the file and ignores the outcome; the failure path disarms
// it first and reports the removal itself.
class ArmedTemporary {
 public:
  ArmedTemporary(int dir, std::string name, std::filesystem::path path)
      : dir_(dir), name_(std::move(name)), path_(std::move(path)) {}
  ~ArmedTemporary() {
    if (armed_) ::unlinkat(dir_, name_.c_str(), 0);
  }
  ArmedTemporary(const ArmedTemporary&) = delete;
  ArmedTemporary& operator=(const ArmedTemporary&) = delete;

  const std::string& name() const { return name_; }
  void disarm() { armed_ = false; }

  // The failure step: takes the temporary over, deletes it and builds the
  // failure. A deletion that is not confirmed becomes the residual.
  Error fail(DurableWriteStage stage, Error source) {
    DurableWriteFailure failure{stage, std::move(source), std::nullopt};
    if (!armed_) return durable_write_error(std::move(failure));
    armed_ = false;
    if (::unlinkat(dir_, name_.c_str(), 0) != 0 && errno != ENOENT) {
      failure.residual = DurableWriteResidual{path_, io::errno_text(errno)};
    }
    return durable_write_error(std::move(failure));
  }

 private:
  int dir_;
  std::string name_;
  std::filesystem::path path_;
  bool armed_ = true;
};

Error plain_failure(DurableWriteStage stage, Error source) {
  return durable_write_error(DurableWriteFailure{stage, std::move(source), std::nullopt});
}

struct Target {
  fs::ParentAndName parts;
  fs::UniqueFd dir;
};

// Steps shared by both variants up to an open, armed, empty temporary. The
// target's name is checked here, before anything is created: a target that
// could never be published must not get as far as a failure that claims
// publication.
Result<Target> prepare_target(const std::filesystem::path& target) {
  auto parts = fs::split_parent(target);
  if (!parts.ok()) return plain_failure(DurableWriteStage::Write, std::move(parts).error());
  auto dir = fs::create_dirs_and_open(parts->parent);
  if (!dir.ok()) return plain_failure(DurableWriteStage::Write, std::move(dir).error());
  // Leftovers of killed writes would otherwise pile up beside the target for
  // ever; failing to remove them is no reason to refuse this write.
  (void)sweep_durable_temporaries_at(dir->get());
  return Target{std::move(parts).value(), std::move(dir).value()};
}

struct Temporary {
  fs::UniqueFd file;
  std::string name;
};

Result<Temporary> create_temporary(int dir) {
  const std::uint64_t pid = current_pid();
  for (;;) {
    auto seq = durable_write_sequence().take();
    if (!seq.ok()) return plain_failure(DurableWriteStage::Write, io::other("Temporary file sequence exhausted"));
    std::string name = durable_temp_name(pid, *seq);
    auto file = fs::create_new_at(dir, name);
    if (file.ok()) return Temporary{std::move(file).value(), std::move(name)};
    // A leftover of an earlier process with our pid: skip the name.
    if (io::is_already_exists(file.error())) continue;
    return plain_failure(DurableWriteStage::Write, std::move(file).error());
  }
}

// Writes and flushes; on failure the handle is closed before the failure step.
std::optional<Error> write_and_flush(fs::UniqueFd& file, std::string_view bytes) {
  VX_TRY(fs::write_all(file.get(), bytes));
  VX_TRY(fs::sync_fd(file.get()));
  return std::nullopt;
}

// Publishes the closed temporary. A failed rename changes nothing (stage
// Publish); a failure after the rename means the new file is in place and
// not yet confirmed on disk (stage Verify), never "nothing changed".
std::optional<Error> publish(ArmedTemporary& temp, const Target& target) {
  auto st = fs::publish_replace_at(target.dir.get(), temp.name(), target.dir.get(), target.parts.name);
  if (st.ok()) {
    temp.disarm();
    return std::nullopt;
  }
  if (fs::is_published_failure(st.error())) {
    temp.disarm();
    return plain_failure(DurableWriteStage::Verify, std::move(st).error());
  }
  return temp.fail(DurableWriteStage::Publish, std::move(st).error());
}

// Both variants from an opened target folder: the bytes into a fresh armed
// temporary, flushed, `check`ed while still open, closed and published. A
// failed write or check closes the handle before the failure step.
template <class CheckStep>
std::optional<Error> write_temporary_and_publish(const Target& target, std::string_view bytes, CheckStep&& check) {
  VX_ASSIGN_OR_RETURN(auto created, create_temporary(target.dir.get()));
  Temporary& tmp = created;
  ArmedTemporary temp(target.dir.get(), tmp.name, target.parts.parent / tmp.name);

  std::optional<Error> error = write_and_flush(tmp.file, bytes);
  if (!error) error = check(tmp.file);
  if (error) {
    tmp.file.reset();
    return temp.fail(DurableWriteStage::Write, std::move(*error));
  }
  // A failed close can mean the bytes never reached the file (network file
  // systems report late write errors here): never publish after it.
  if (auto st = tmp.file.close(); !st.ok()) return temp.fail(DurableWriteStage::Write, std::move(st).error());
  return publish(temp, target);
}

}  // namespace

SequenceCounter& durable_write_sequence() {
  // One counter for every durable write of the process, so two threads never
  // pick the same temporary name; other processes differ by their pid.
  static SequenceCounter sequence{0};
  return sequence;
}

std::string durable_temp_name(std::uint64_t pid, std::uint64_t seq) {
  std::string name(kTempPrefix);
  name += std::to_string(pid);
  name += '-';
  name += std::to_string(seq);
  name += kTempSuffix;
  return name;
}

bool is_durable_temp_name(std::string_view name) {
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return false;
  std::string_view middle = name.substr(kTempPrefix.size(), name.size() - kTempPrefix.size() - kTempSuffix.size());
  std::size_t dash = middle.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == middle.size()) return false;
  for (std::size_t i = 0; i < middle.size(); ++i) {
    if (i != dash && (middle[i] < '0' || middle[i] > '9')) return false;
  }
  return true;
}

std::string durable_write_failure_message(const DurableWriteFailure& failure) {
  std::string message = failure.source.message;
  if (failure.residual) message += "; owned temporary cleanup requires recovery: " + failure.residual->error;
  if (failure.new_file_in_place()) message += "; the new file is in place";
  return message;
}

std::string DurableWriteFailure::message() const { return durable_write_failure_message(*this); }

Error durable_write_error(DurableWriteFailure failure) {
  std::string code = failure.source.code;
  std::string message = durable_write_failure_message(failure);
  return make_error(std::move(code), std::move(message), std::move(failure));
}

DurableWriteFailure durable_write_failure_of(const Error& error) {
  if (const DurableWriteFailure* failure = detail_of<DurableWriteFailure>(error)) return *failure;
  return DurableWriteFailure{DurableWriteStage::Write, error, std::nullopt};
}

Status durable_write_file(const std::filesystem::path& target_path, std::string_view bytes) {
  VX_ASSIGN_OR_RETURN(auto prepared, prepare_target(target_path));
  auto no_check = [](const fs::UniqueFd&) { return std::optional<Error>{}; };
  if (auto failure = write_temporary_and_publish(prepared, bytes, no_check)) return std::move(*failure);
  return {};
}

Result<CheckedWrite> durable_write_checked_file(const std::filesystem::path& target_path, std::string_view bytes) {
  VX_ASSIGN_OR_RETURN(auto prepared, prepare_target(target_path));
  Target& target = prepared;
  std::string receipt;
  auto take_receipt = [&](const fs::UniqueFd& file) -> std::optional<Error> {
    auto identity = fs::identity_of_fd(file.get());
    if (!identity.ok()) return io::other(fs::kReceiptIdentity);
    receipt = fs::make_receipt(*identity, sha256_hex(bytes));
    return std::nullopt;
  };
  if (auto failure = write_temporary_and_publish(target, bytes, take_receipt)) return std::move(*failure);

  // Published: from here on nothing is removed and every failure is Verify.
  std::error_code ec;
  std::filesystem::path canonical_parent = std::filesystem::canonical(target.parts.parent, ec);
  if (ec) return plain_failure(DurableWriteStage::Verify, io::from_errno(ec.value()));
  auto reread = fs::read_file_receipt(target_path);
  if (!reread.ok()) return plain_failure(DurableWriteStage::Verify, io::other(reread.error().message));
  if (*reread != receipt) return plain_failure(DurableWriteStage::Verify, io::other("Native produced output replaced"));
  return CheckedWrite{canonical_parent / target.parts.name, receipt};
}

Result<void> durable_write_file_message(const std::filesystem::path& target, std::string_view bytes) {
  auto result = durable_write_file(target, bytes);
  if (result.ok()) return ok_status();
  return Error{kDurableWriteFailed, result.error().message};
}

Status publish_replace_file(const std::filesystem::path& temporary, const std::filesystem::path& target) {
  if (temporary.native().find('\0') != std::string::npos || target.native().find('\0') != std::string::npos)
    return Error{io::kInvalidInput, "NUL in file path"};
  VX_ASSIGN_OR_RETURN(auto from, fs::split_parent(temporary));
  VX_ASSIGN_OR_RETURN(auto to, fs::split_parent(target));
  VX_ASSIGN_OR_RETURN(fs::UniqueFd from_dir, fs::open_dir(from.parent));
  if (from.parent == to.parent) return fs::publish_replace_at(from_dir.get(), from.name, from_dir.get(), to.name);
  VX_ASSIGN_OR_RETURN(fs::UniqueFd to_dir, fs::open_dir(to.parent));
  return fs::publish_replace_at(from_dir.get(), from.name, to_dir.get(), to.name);
}

}  // namespace vexlo
