#pragma once
// The two guards between a template's own words and the disk: names that a
// template writes must be plain file names, and the files read for it must
// be plain files, never folders, links or device files.

#include <string_view>
#include <vector>

#include "vexlo/core/file_at.h"
#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"

namespace vexlo::nle::motion {

// 1 to 128 bytes of ASCII letters, digits, "-", "." and "_", not beginning
// with ".", whose ASCII-lower-cased form ends with one of `suffixes` (given
// in lower case).
bool is_safe_template_file_name(std::string_view name, const std::vector<std::string_view>& suffixes);

struct PlainFile {
  fs::UniqueFd fd;
  fs::FileStat stat;
};

// Opens the path for reading without following a link in its last part and
// without blocking on a FIFO; anything but a regular file fails with the
// message "not a regular file". The caller reads through the descriptor, so
// it reads the file that passed the check.
Result<PlainFile> open_plain_file_no_follow(const std::filesystem::path& path);

}  // namespace vexlo::nle::motion
