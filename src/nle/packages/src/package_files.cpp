/*
 * Holds the file-level rules of a package: how its path is spelled, which folders it has, how a
 * file in it is replaced and how leftovers are removed. A write goes to a fresh temporary beside
 * the destination, is synced and closed, and only then renamed over it. Temporaries carry the
 * process id and a shared sequence number, which lets the sweep read back from the name which
 * process owned one.
 */
#include "vexlo/nle/packages/package_files.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>

#include "vexlo/core/durable_temp_sweep.h"
#include "vexlo/core/durable_write.h"
#include "vexlo/core/file_at.h"
#include "vexlo/core/file_publish.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/refusal_cause.h"
#include "vexlo/core/text.h"

namespace vexlo::nle::packages {
namespace {

Error package_error(std::string_view text) { return make_error(kPackageErrorCode, std::string(text)); }

// The error text of a lower layer, under this layer's code, with the cause
// the page tells it by (a full disk, a missing folder) kept.
Error package_error(const Error& source) { return keeping_cause_of(source, make_error(kPackageErrorCode, source.message)); }

// Judges by lead and continuation bytes. For C3 A9, 0xC3 >> 5 is 6, so one more byte is expected,
// and 0xA9 >> 6 is 2, which marks a continuation.
bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    if (c >= 0x80) {
      if ((c >> 5) == 0x6) extra = 1;
      else if ((c >> 4) == 0xE) extra = 2;
      else if ((c >> 3) == 0x1E) extra = 3;
      else return false;
    }
    // Refuses a sequence cut off by the end of the text, and keeps the loop below from reading
    // past it.
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    i += extra + 1;
  }
  return true;
}

// The final component, ignoring trailing separators; empty for a root, "."
// or "..", which name no file.
std::string final_name(const std::filesystem::path& path) {
  // A path that ends in ".." names a folder by its way there, not by a name
  // of its own: turning it into "<parent>.vexlo" would pick another folder.
  std::filesystem::path last;
  // A trailing separator yields an empty last part, so "/a/b/" gives "b".
  for (const std::filesystem::path& part : path)
    if (!part.empty()) last = part;
  if (last == "..") return {};
  std::string name = path.lexically_normal().filename().native();
  // After normalizing, "/a/b/" still has an empty file name; its parent path is "/a/b", whose file
  // name is "b".
  if (name.empty()) name = path.lexically_normal().parent_path().filename().native();
  if (name == "." || name == "..") return {};
  return name;
}

}  // namespace

// One counter for the whole process, shared by temporary files and staging folders, so two writers
// do not draw the same number until it wraps.
SequenceCounter& package_sequence() {
  static SequenceCounter sequence{0};
  return sequence;
}

// For "project.json", 4242 and 7 the name is ".project.json.4242.7.tmp". package_temp_owner parses
// this form, so the two must change together.
std::string package_temp_name(std::string_view file_name, std::uint64_t pid, std::uint64_t seq) {
  std::string name = ".";
  name += file_name.empty() || !is_utf8(file_name) ? std::string_view("project") : file_name;
  name += '.' + std::to_string(pid) + '.' + std::to_string(seq) + ".tmp";
  return name;
}

// Reads the owner from the right, since the file name itself may hold dots:
// ".project.json.4242.7.tmp" loses ".tmp", then 7, then 4242, and gives 4242. Names of another
// form give nullopt.
std::optional<std::uint64_t> package_temp_owner(std::string_view name) {
  constexpr std::string_view kEnd = ".tmp";
  if (name.size() < 2 || name[0] != '.' || !name.ends_with(kEnd)) return std::nullopt;
  name.remove_suffix(kEnd.size());
  // Two dot-separated decimal fields from the right: <pid>.<seq>.
  auto field = [&name]() -> std::optional<std::string_view> {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
    std::string_view digits = name.substr(dot + 1);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    name = name.substr(0, dot);
    return digits;
  };
  // The sequence number must be there, but its value is not used.
  if (!field()) return std::nullopt;
  auto pid = field();
  // Something must remain before the numbers: ".1.2.tmp" leaves nothing and is not taken for a
  // temporary.
  if (!pid || name.size() < 2) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(pid->data(), pid->data() + pid->size(), value);
  if (ec != std::errc()) return std::numeric_limits<std::uint64_t>::max();  // too large to be a process
  return value;
}

std::size_t sweep_package_temporaries(const std::filesystem::path& root) {
  std::size_t removed = 0;
  for (const std::filesystem::path& folder : {root, root / "recovery", root / kCheckpointFolder}) {
    auto dir = fs::open_dir(folder);
    // A folder that cannot be opened, such as one that does not exist yet, is skipped, and a
    // failed sweep adds 0; cleaning up never fails the open.
    if (!dir.ok()) continue;
    removed += sweep_dead_temporaries_at(dir->get(), &package_temp_owner).value_or(0);
  }
  return removed;
}

bool has_package_extension(const std::filesystem::path& path) {
  const std::string name = final_name(path);
  const std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden name, not an extension, so ".vexlo" alone does not count.
  if (dot == std::string::npos || dot == 0) return false;
  return equals_ascii_case_insensitive(std::string_view(name).substr(dot + 1), kPackageExtension);
}

Result<std::filesystem::path> normalize_nle_package_path(const std::filesystem::path& path) {
  // A NUL would cut the path short at the system call: another folder than
  // the one named would be created or opened.
  if (path.native().find('\0') != std::string::npos) return package_error(kPackageNoFileName);
  std::string name = final_name(path);
  if (name.empty()) return package_error(kPackageNoFileName);
  // Returned exactly as written, including its letter case and any trailing separator.
  if (has_package_extension(path)) return path;
  std::filesystem::path base = path.lexically_normal();
  if (base.filename().empty()) base = base.parent_path();
  const std::size_t dot = name.rfind('.');
  // Only the last extension is replaced: "cut.v2.mov" becomes "cut.v2.vexlo", while ".film" keeps
  // its name and becomes ".film.vexlo".
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  name += '.';
  name += kPackageExtension;
  return base.parent_path() / name;
}

// Stops at the first folder that fails and leaves the earlier ones; create_nle_package removes
// them along with its staging folder.
Status create_nle_package_layout(const std::filesystem::path& root) {
  for (std::string_view folder : kPackageLayout) {
    auto made = fs::create_dirs_and_open(root / folder);
    if (!made.ok()) return make_error(kPackageErrorCode, "create NLE package layout: " + made.error().message);
  }
  return {};
}

Status write_package_file_atomically(const std::filesystem::path& destination, std::string_view bytes) {
  if (bytes.size() > kPackageFileLimit) return package_error(kPackageFileTooLarge);
  if (destination.native().find('\0') != std::string::npos) return package_error(kPackageNoParent);
  const std::filesystem::path parent = destination.parent_path();
  const std::string name = destination.filename().native();
  // Without a folder part there is nowhere to put the temporary, so a bare file name is refused.
  if (parent.empty() || name.empty() || name == "." || name == "..") return package_error(kPackageNoParent);
  auto dir = fs::create_dirs_and_open(parent);
  if (!dir.ok()) return package_error(dir.error());

  // A fresh name every time (never truncating a file found there): a link
  // planted under a temporary name cannot redirect the write.
  std::string temp;
  fs::UniqueFd file;
  // Only a name already taken leads to another try, each with a new sequence number; other errors
  // end the write.
  for (;;) {
    temp = package_temp_name(name, current_pid(), package_sequence().take_wrapping());
    auto created = fs::create_new_at(dir->get(), temp);
    if (created.ok()) {
      file = std::move(created).value();
      break;
    }
    if (!io::is_already_exists(created.error())) return package_error(created.error());
  }
  // Closes the file and deletes the temporary; valid only while the temporary still has its own
  // name.
  auto discard = [&](const Error& error) -> Status {
    file.reset();
    ::unlinkat(dir->get(), temp.c_str(), 0);
    return package_error(error);
  };
  if (auto st = fs::write_all(file.get(), bytes); !st.ok()) return discard(st.error());
  // The bytes must be on disk before the rename, or a crash could leave the destination's name on
  // an incomplete file.
  if (auto st = fs::sync_fd(file.get()); !st.ok()) return discard(st.error());
  if (auto st = file.close(); !st.ok()) return discard(st.error());
  auto published = fs::publish_replace_at(dir->get(), temp, dir->get(), name);
  // Once the rename has taken effect there is no temporary left to delete, so that failure is
  // reported without discard.
  if (!published.ok() && !fs::is_published_failure(published.error())) return discard(published.error());
  if (!published.ok()) return package_error(published.error());
  return {};
}

// Only puts a failure under this layer's error code; the replacement itself is done by
// publish_replace_file.
Status replace_file_write_through(const std::filesystem::path& source, const std::filesystem::path& destination) {
  auto replaced = publish_replace_file(source, destination);
  if (!replaced.ok()) return package_error(replaced.error());
  return {};
}

}  // namespace vexlo::nle::packages
