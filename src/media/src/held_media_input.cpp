#include "vexlo/media/held_media_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <string>

#include "vexlo/platform/files.h"

namespace vexlo::media {
namespace {

namespace us = update_safety;

// File systems whose files live elsewhere or only in memory: a freeze there
// proves nothing about the bytes a job will read later.
constexpr std::array<std::uint64_t, 9> kNotFixed = {
    platform::kNfsFileSystem,   platform::kSmbFileSystem,   0xFE534D42ul /* SMB2 */,
    0xFF534D42ul /* CIFS */,    0x65735546ul /* FUSE */,    platform::kNinePFileSystem,
    platform::kTmpfsFileSystem, platform::kRamfsFileSystem, 0x47504653ul /* GPFS */};

bool removable_device(dev_t dev) {
  // A partition's flag sits on its whole disk, one folder up.
  const std::string base = "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  for (const std::string& path : {base + "/removable", base + "/../removable"}) {
    std::ifstream in(path);
    char flag = 0;
    if (in >> flag) return flag == '1';
  }
  return false;
}

Status complete_failed(us::UpdateLease& lease, std::string_view code) {
  auto completed = us::complete_update_lease(std::move(lease), true);
  return media_error(completed.ok() ? code : "MEDIA_INPUT_COMPLETION");
}

Result<HeldMediaInput> hold(std::string_view package_root, HeldMediaSource source,
                            const std::function<bool()>& still_wanted,
                            const std::function<Result<StagedInputCopy>(HeldMediaSource)>& stage,
                            const us::UpdateSafety& safety) {
  if (!check_staged_source_unchanged(source).ok()) return media_error("MEDIA_SOURCE_CHANGED");
  if (!still_wanted()) return media_error("MEDIA_STAGE_CANCELLED");
  int dup = ::fcntl(source.handle.get(), F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return media_error("MEDIA_INPUT_READ");
  HeldMediaSource working{source.path, source.modified, source.size, fs::UniqueFd(dup), source.kind};
  const bool fixed = is_on_fixed_drive(source.handle.get());

  auto begun = safety.begin_update_lease(us::TaskKind::Sidecar, kHeldInputLeaseLabel);
  if (!begun.ok()) return media_error("MEDIA_INPUT_ADMISSION");
  us::UpdateLease lease = std::move(begun).value();
  if (!us::run_under_update_lease(lease).ok()) {
    (void)us::release_update_lease(std::move(lease));
    return media_error("MEDIA_INPUT_START");
  }

  if (fixed) {
    auto frozen = freeze_media_source(source);
    if (frozen.ok()) {
      HeldMediaInput input;
      input.source = std::move(source);
      input.mode = HeldInputMode::Frozen;
      input.frozen = std::move(*frozen);
      input.lease.emplace(std::move(lease));
      return input;
    }
    if (frozen.error().code != "MEDIA_SOURCE_FREEZE") return complete_failed(lease, "MEDIA_SOURCE_CHANGED").error();
  }

  auto staged = stage(std::move(working));
  if (!staged.ok()) {
    const std::string code = staged.error().code;
    // A copy whose removal could not be confirmed may still be on disk: the
    // lease stays registered so an update cannot run over it.
    if (code == "MEDIA_STAGE_CLEANUP_UNCONFIRMED") return media_error(code);
    return complete_failed(lease, code == "MEDIA_STAGE_SOURCE_CHANGED" ? "MEDIA_SOURCE_CHANGED" : code).error();
  }
  (void)package_root;
  HeldMediaInput input;
  input.source = std::move(source);
  input.mode = HeldInputMode::Staged;
  input.staged.emplace(std::move(*staged));
  input.lease.emplace(std::move(lease));
  return input;
}

}  // namespace

Result<HeldMediaInput> hold_immutable_media_input(std::string_view package_root, HeldMediaSource source,
                                                  const LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                                  const update_safety::UpdateSafety& safety) {
  auto current = [&] { return registry.with_current_media_owner(token).ok(); };
  return hold(
      package_root, std::move(source), current,
      [&](HeldMediaSource working) {
        return stage_media_input_copy(package_root, std::move(working), registry, token);
      },
      safety);
}

Result<HeldMediaInput> hold_immutable_media_input_for_job(std::string_view package_root, HeldMediaSource source,
                                                          const std::function<bool()>& still_wanted,
                                                          const update_safety::UpdateSafety& safety) {
  return hold(
      package_root, std::move(source), still_wanted,
      [&](HeldMediaSource working) {
        return stage_media_input_copy_for_audio_sync(package_root, std::move(working), still_wanted);
      },
      safety);
}

bool is_on_fixed_drive(int fd) {
  const std::optional<std::uint64_t> type = platform::file_system_type_of(fd);
  if (!type) return false;
  for (std::uint64_t magic : kNotFixed)
    if (*type == magic) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  return !removable_device(st.st_dev);
}

Result<fs::UniqueFd> freeze_media_source(const HeldMediaSource& source) {
  FreezeFailure failure{};
  auto frozen = freeze_for_reading(source.handle.get(), &failure);
  if (!frozen.ok()) return media_error("MEDIA_SOURCE_FREEZE");
  auto facts = read_file_facts(frozen->fd.get());
  if (!facts.ok() || facts->before_1970 || facts->size != source.size || facts->modified != source.modified)
    return media_error("MEDIA_SOURCE_CHANGED");
  return std::move(frozen->fd);
}

Result<fs::UniqueFd> verify_and_freeze_media_source(const HeldMediaSource& source) {
  VX_TRY(verify_final_media_path(source.handle.get(), source.path));
  return freeze_media_source(source);
}

bool is_expected_staging_failure(std::string_view code) {
  return code == "MEDIA_STAGE_SPACE" || code == "MEDIA_STAGE_QUOTA" || code == "MEDIA_STAGE_SOURCE_CHANGED" ||
         code == "MEDIA_STAGE_CANCELLED";
}

Status check_media_source_unchanged(const HeldMediaInput& input) {
  if (!check_staged_source_unchanged(input.source).ok()) return media_error("MEDIA_SOURCE_CHANGED");
  return {};
}

Result<fs::UniqueFd> reopen_media_input_for_read(const HeldMediaInput& input) {
  if (input.mode == HeldInputMode::Staged) {
    if (!input.staged) return media_error("MEDIA_INPUT_REOPEN");
    auto reader = stage_identity_cleanup_error(*input.staged);
    if (!reader.ok()) return media_error("MEDIA_INPUT_REOPEN");
    return std::move(*reader);
  }
  // Nothing stops a writer on this system: the new reader must still see the
  // admitted file, and is itself leased.
  auto reader = freeze_media_source(HeldMediaSource{input.source.path, input.source.modified, input.source.size,
                                                    fs::UniqueFd(::fcntl(input.frozen.get(), F_DUPFD_CLOEXEC, 0)),
                                                    input.source.kind});
  if (!reader.ok()) return media_error("MEDIA_INPUT_REOPEN");
  auto held_identity = fs::identity_of_fd(input.source.handle.get());
  auto reader_identity = fs::identity_of_fd(reader->get());
  if (!held_identity.ok() || !reader_identity.ok() || *held_identity != *reader_identity)
    return media_error("MEDIA_INPUT_REOPEN");
  // The lease served its test (no writer now). A reader goes to a child and
  // our number for it is closed: a writer's break would then name a number
  // that is gone or reused, the lease could not be given up, and the writer
  // would wait for the child to end. The hold's own descriptor keeps its
  // lease, and the size and time check after the child sees any write.
  (void)::fcntl(reader->get(), F_SETLEASE, F_UNLCK);
  return std::move(*reader);
}

Status release_held_media_input(HeldMediaInput input, bool children_confirmed) {
  if (!children_confirmed) {
    // The children may still read: keep the copy, abandon the lease.
    return media_error("MEDIA_INPUT_CHILDREN_UNCONFIRMED");
  }
  input.frozen.reset();
  if (input.mode == HeldInputMode::Staged) {
    if (!input.staged) return media_error("MEDIA_STAGE_CLEANUP");
    VX_TRY(stage_cleanup_error(*input.staged));
  }
  if (input.lease) {
    auto completed = update_safety::complete_update_lease(std::move(*input.lease), false);
    input.lease.reset();
    if (!completed.ok()) return media_error("MEDIA_INPUT_COMPLETION");
  }
  return {};
}

}  // namespace vexlo::media
