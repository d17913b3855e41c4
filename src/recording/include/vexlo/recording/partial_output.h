#pragma once
// A recording's file while it is written: created new under its ".partial"
// name beside its final name, kept open, and known by its identity, so every
// later step (the final rename, the check after it, a deletion) acts on the
// file that was written and on no other file put in its place.

#include <cstdint>
#include <string>

#include "vexlo/core/file_at.h"
#include "vexlo/core/file_identity.h"
#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/media/staged_output.h"

namespace vexlo::recording {

class PartialOutput {
 public:
  // `dir` is shared with the recording's other outputs (duplicated here).
  static Result<PartialOutput> create(int dir, std::string partial_name, std::string final_name);

  int fd() const { return fd_.get(); }
  const std::string& partial_name() const { return partial_name_; }
  const std::string& final_name() const { return final_name_; }

  // The written file flushed and still under its partial name, not empty.
  Status finish();
  // Partial name to final name, never replacing a file already there.
  Status publish();
  // The rollback of `publish`, best effort.
  void unpublish();
  // The final name still names the written file, with the length written.
  Status check_published() const;
  // The writer's record of the finished file (identity, length and time as
  // written, with descriptors of its own), by which a later step proves the
  // file at the final name is this one.
  Result<media::FinishedOutput> finished_record() const;
  // Removes the partial file, only while its name still refers to it.
  Status discard();
  // Closes the descriptor and reports a failed close; the file stays where
  // it is.
  Status close() { return fd_.close(); }

 private:
  fs::UniqueFd dir_;
  fs::UniqueFd fd_;
  std::string partial_name_, final_name_;
  fs::FileIdentity identity_;
  std::uint64_t length_ = 0;
  media::UnixNanos modified_ = 0;  // when finished
};

}  // namespace vexlo::recording
