/*
 * Opens a recording file read-only and records its canonical path, length and time, which later
 * checks compare against.
 */
#include "vexlo/nle/recording_import/held_files.h"

#include <fcntl.h>

#include <cerrno>

#include "vexlo/core/io_error.h"
#include "vexlo/media/media_files.h"

namespace vexlo::nle::recording_import {

Result<HeldRecordingFile> hold_recording_file(std::string_view path, RecordingFileRole role) {
  VX_ASSIGN_OR_RETURN(std::string canonical, media::canonical_path(path));
  // O_NOFOLLOW refuses a link placed at the resolved name in the meantime, and O_NONBLOCK keeps a
  // FIFO from blocking the open before the regular-file test.
  fs::UniqueFd fd(::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) return io::from_errno(errno);
  // Read through the descriptor, so the facts belong to the file actually opened.
  VX_ASSIGN_OR_RETURN(media::FileFacts facts, media::read_file_facts(fd.get()));
  if (!facts.regular) return make_error("RECORDING_SOURCE_UNAVAILABLE", "RECORDING_SOURCE_UNAVAILABLE");
  HeldRecordingFile held;
  held.path = std::move(canonical);
  held.modified = facts.modified;
  held.byte_length = facts.size;
  held.fd = std::move(fd);
  held.role = role;
  return held;
}

}  // namespace vexlo::nle::recording_import
