/*
 * Identifies a file by device and inode number, taken from an open descriptor or from a name
 * without following a link.
 */
#include "vexlo/core/file_identity.h"

#include <cstdint>

#include "vexlo/core/file_at.h"

namespace vexlo::fs {

Result<FileIdentity> identity_of_fd(int fd) {
  VX_ASSIGN_OR_RETURN(FileStat st, stat_fd(fd));
  return FileIdentity{st.dev, st.ino};
}

Result<FileIdentity> identity_at(int dir, std::string_view name) {
  VX_ASSIGN_OR_RETURN(FileStat st, stat_at(dir, name));
  return FileIdentity{st.dev, st.ino};
}

std::string identity_text(const FileIdentity& id) {
  // Prints the inode as two 32-bit halves: device 5 with inode 4294967298 gives "5:1:2".
  auto ino = static_cast<std::uint64_t>(id.ino);
  return std::to_string(static_cast<std::uint64_t>(id.dev)) + ":" + std::to_string(ino >> 32) + ":" +
         std::to_string(ino & 0xffffffffu);
}

}  // namespace vexlo::fs
