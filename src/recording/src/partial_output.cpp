/*
 * Follows one recording file from its creation under a partial name to its final name, knowing it
 * by an open descriptor and by the identity read from that descriptor right after creation. The
 * finish step syncs the file and stores its length and modification time; check_published and
 * finished_record rely on those values, so it has to come first. Renames go both ways inside the
 * same held directory and never replace an existing file.
 */
#include "vexlo/recording/partial_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vexlo/core/file_publish.h"
#include "vexlo/media/media_files.h"

namespace vexlo::recording {

namespace {
constexpr const char* kOutputError = "RECORDING_OUTPUT";
Error output_error(std::string message) { return make_error(kOutputError, std::move(message)); }
}  // namespace

Result<PartialOutput> PartialOutput::create(int dir, std::string partial_name, std::string final_name) {
  PartialOutput out;
  // A duplicate of the directory descriptor, closed on exec, so the caller keeps its own and may
  // close it while this object still renames by it.
  const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return output_error(std::strerror(errno));
  out.dir_ = fs::UniqueFd(copy);
  // The user's own recording: its mode is whatever their umask leaves.
  VX_ASSIGN_OR_RETURN(out.fd_, fs::create_new_at(dir, partial_name));
  VX_ASSIGN_OR_RETURN(out.identity_, fs::identity_of_fd(out.fd_.get()));
  out.partial_name_ = std::move(partial_name);
  out.final_name_ = std::move(final_name);
  return out;
}

Status PartialOutput::finish() {
  VX_TRY(fs::sync_fd(fd_.get()));
  VX_ASSIGN_OR_RETURN(const auto stat, fs::stat_fd(fd_.get()));
  // The descriptor still reaches our file after its name was removed or given to another, so only
  // looking the name up again shows what a rename would move.
  VX_ASSIGN_OR_RETURN(const auto named, fs::identity_at(dir_.get(), partial_name_));
  if (!(named == identity_)) return output_error("the recording's file was replaced while it was written");
  if (stat.size == 0) return output_error("the recording's file is empty");
  auto facts = media::read_file_facts(fd_.get());
  if (!facts.ok() || facts->before_1970) return output_error("the recording's file time cannot be read");
  length_ = stat.size;
  modified_ = facts->modified;
  return ok_status();
}

Result<media::FinishedOutput> PartialOutput::finished_record() const {
  // A reader of its own: a descriptor open for writing would keep every
  // later hold of the file out.
  auto reader = media::reopen_for_reading(fd_.get());
  if (!reader.ok()) return output_error(reader.error().message);
  fs::UniqueFd held = std::move(*reader);
  const int dir = ::fcntl(dir_.get(), F_DUPFD_CLOEXEC, 0);
  if (dir < 0) return output_error(std::strerror(errno));
  media::FinishedOutput record;
  record.modified = modified_;
  record.identity = identity_;
  record.file = std::move(held);
  record.parent = fs::UniqueFd(dir);
  record.length = length_;
  return record;
}

Status PartialOutput::publish() { return fs::publish_no_replace_at(dir_.get(), partial_name_, dir_.get(), final_name_); }

void PartialOutput::unpublish() {
  (void)fs::publish_no_replace_at(dir_.get(), final_name_, dir_.get(), partial_name_);
}

Status PartialOutput::check_published() const {
  VX_ASSIGN_OR_RETURN(const auto stat, fs::stat_at(dir_.get(), final_name_));
  // Device and inode show it is the same file; the size also catches one that grew or was cut
  // since finish.
  if (stat.dev != identity_.dev || stat.ino != identity_.ino || stat.size != length_)
    return output_error("the finished recording " + final_name_ + " is not the file that was written");
  return ok_status();
}

// On a mismatch nothing is deleted and the descriptor stays open.
Status PartialOutput::discard() {
  VX_ASSIGN_OR_RETURN(const auto outcome, fs::delete_if_identity_at(dir_.get(), partial_name_, identity_));
  if (outcome == fs::DeleteOutcome::Mismatch) return output_error("the recording's file was replaced; it was left alone");
  fd_.reset();
  return ok_status();
}

}  // namespace vexlo::recording
