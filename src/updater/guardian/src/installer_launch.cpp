#include "vexlo/updater/installer_launch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "vexlo/core/digest.h"
#include "vexlo/platform/process.h"

namespace vexlo::updater {
namespace {

constexpr std::size_t kCopyBlock = 8192;

bool copy_descriptor(int from, int to, std::uint64_t& copied) {
  char block[kCopyBlock];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(from, block, sizeof block, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    std::string_view piece(block, static_cast<std::size_t>(n));
    while (!piece.empty()) {
      const ssize_t w = ::write(to, piece.data(), piece.size());
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      piece.remove_prefix(static_cast<std::size_t>(w));
    }
    offset += n;
    copied += static_cast<std::uint64_t>(n);
  }
}

Error fault(UpdateFault f) { return installer_refused(f); }
Error fault(const Error& refused) { return installer_refused(fault_of(refused)); }

void remove_folder_if_empty(const std::filesystem::path& folder) { ::rmdir(folder.c_str()); }

}  // namespace

Error installer_refused(UpdateFault fault) {
  return make_error(kInstallerRefused, std::string(fault_name(fault)), fault);
}

Result<LaunchedInstaller> stage_and_start_installer(InstallTicket ticket, const std::vector<std::string>& args,
                                                    bool elevate) {
  const std::filesystem::path base = ticket.artifact_path.parent_path().parent_path();
  if (base.empty() || !base.is_absolute() || base == ticket.artifact_path.parent_path()) return fault(UpdateFault::Io);
  // Appended rather than concatenated: once it inlines the move out of the
  // concatenation's temporary, GCC 12 takes it for a copy past the
  // short-string buffer (-Warray-bounds).
  std::string leaf(kStagingPrefix);
  leaf += "XXXXXX";
  std::string pattern = (base / leaf).string();
  if (!::mkdtemp(pattern.data())) return fault(UpdateFault::Io);
  const std::filesystem::path folder = pattern;
  const std::filesystem::path installer = folder / kStagedInstallerName;
  auto created = create_checked_file(installer);
  if (!created) {
    remove_folder_if_empty(folder);
    return fault(UpdateFault::Io);
  }
  std::uint64_t copied = 0;
  auto discard = [&](CheckedFile file, UpdateFault f) {
    (void)delete_through_handle(std::move(file));
    remove_folder_if_empty(folder);
    return fault(f);
  };
  if (!copy_descriptor(ticket.artifact.fd.get(), created->fd.get(), copied) || ::fsync(created->fd.get()) != 0 ||
      ::fchmod(created->fd.get(), 0700) != 0)
    return discard(std::move(*created), UpdateFault::Io);
  if (auto digest = verify_artifact_digest(created->fd.get(), ticket.release); !digest)
    return discard(std::move(*created), fault_of(digest.error()));
  if (auto signature = verify_artifact_signature(created->fd.get(), ticket.release); !signature)
    return discard(std::move(*created), fault_of(signature.error()));
  if (copied != ticket.artifact_size) return discard(std::move(*created), UpdateFault::ArtifactMismatch);
  struct stat written {};
  if (::fstat(created->fd.get(), &written) != 0) return discard(std::move(*created), UpdateFault::Io);
  created->fd.reset();
  // Read back through a new descriptor: the same file, still the release.
  auto staged_file = open_checked_for_read(installer);
  if (!staged_file) return fault(staged_file.error());
  struct stat again {};
  if (::fstat(staged_file->fd.get(), &again) != 0 || again.st_dev != written.st_dev || again.st_ino != written.st_ino)
    return fault(UpdateFault::Io);
  if (auto digest = verify_artifact_digest(staged_file->fd.get(), ticket.release); !digest)
    return fault(digest.error());
  if (auto signature = verify_artifact_signature(staged_file->fd.get(), ticket.release); !signature)
    return fault(signature.error());
  StagedInstaller staged{folder, installer, again.st_dev, again.st_ino, ticket.artifact_size,
                         ticket.release.manifest.platforms.linux_x86_64.sha256, std::move(staged_file->fd)};
  ticket.artifact.fd.reset();
  if (auto path = check_final_path(staged.handle.get(), installer); !path) return fault(UpdateFault::Io);

  platform::SessionChildOptions request;
  if (elevate) {
    request.program = "/usr/bin/pkexec";
    request.arguments = {installer.string()};
  } else {
    request.program = installer.string();
  }
  request.arguments.insert(request.arguments.end(), args.begin(), args.end());
  request.working_directory = folder.string();
  auto started = platform::spawn_in_own_session(request);
  if (!started.ok()) {
    remove_staged_installer(std::move(staged));
    return std::move(started).error();
  }
  LaunchedInstaller launched;
  launched.pid = started->pid;
  launched.elevated = elevate;
  launched.staged.emplace(std::move(staged));
  return launched;
}

Result<int> wait_for_installer(LaunchedInstaller& launched) {
  if (launched.exit_code) return *launched.exit_code;
  auto ended = platform::wait_for_session_child(launched.pid);
  VX_TRY(ended);
  launched.exit_code = ended->by_signal ? 128 + ended->signal : ended->exit_code;
  if (launched.staged) {
    StagedInstaller staged = std::move(*launched.staged);
    launched.staged.reset();
    remove_staged_installer(std::move(staged));
  }
  return *launched.exit_code;
}

void remove_staged_installer(StagedInstaller staged) {
  staged.handle.reset();
  auto file = open_checked_for_read(staged.installer);
  if (!file) return;
  struct stat st {};
  if (::fstat(file->fd.get(), &st) != 0 || st.st_dev != staged.dev || st.st_ino != staged.ino ||
      static_cast<std::uint64_t>(st.st_size) != staged.size)
    return;
  Hasher hasher(DigestKind::Sha256);
  std::string block(65536, '\0');
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(file->fd.get(), block.data(), block.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    if (n == 0) break;
    hasher.update(std::string_view(block.data(), static_cast<std::size_t>(n)));
    offset += n;
  }
  if (hasher.finish_hex() != staged.sha256) return;
  if (!delete_through_handle(std::move(*file))) return;
  ::rmdir(staged.folder.c_str());
}

}  // namespace vexlo::updater
