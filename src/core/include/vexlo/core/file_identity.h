#pragma once
// Which file an open descriptor or a name refers to. The device and inode
// numbers play the part that the volume serial number and the file index play
// on other systems: two names with the same identity are the same file.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::fs {

struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileIdentity&) const = default;
};

Result<FileIdentity> identity_of_fd(int fd);
// The identity of the entry `name` in `dir` itself (a link is not followed).
Result<FileIdentity> identity_at(int dir, std::string_view name);

// Identity text: three decimal numbers joined by ":" — the device, then the
// high and the low 32 bits of the inode — the same shape as the receipts that
// store it, so older receipts keep their form.
std::string identity_text(const FileIdentity& id);

}  // namespace vexlo::fs
