/*
 * Turns a validated project into a package folder. create_reels_package derives the target,
 * encodes both JSON files and returns early if the target already holds that project; otherwise
 * write_reels_package fills a staging folder and renames it into place. The existence tests along
 * the way only look ahead: the rename decides who gets the name. Failures of the file helpers pass
 * through message_of, which reduces them to refusals carrying text.
 */
#include "vexlo/nle/reels/package_naming.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vexlo/core/io_error.h"
#include "vexlo/core/text.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/media/media_types.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/reels/project_document.h"
#include "vexlo/nle/recording_import/staging_publish.h"
#include "vexlo/core/error_text.h"

namespace vexlo::nle::reels {

using vexlo::nle::recording_import::StagingRoot;
using vexlo::nle::recording_import::create_staging_root;
using vexlo::nle::recording_import::rename_with_sharing_retry;
using vexlo::nle::packages::create_nle_package_layout;
using vexlo::nle::packages::kProjectFileName;
using vexlo::nle::packages::write_package_file_atomically;
using vexlo::nle::saving::refuse;

namespace {

constexpr std::string_view kExtension = ".vexlo";
// The longest file name: 255 UTF-16 units where the package may travel to,
// 255 bytes on the file systems here.
constexpr std::size_t kMaxFolderName = 255;

bool is_control_or_forbidden(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  return std::u32string_view(U"<>:\"/\\|?*").find(c) != std::u32string_view::npos;
}

// The code point at `i`, moving past it; a malformed byte reads as U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto c = static_cast<unsigned char>(text[i]);
  const int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
  // A stray continuation byte or a sequence cut off by the end of the text consumes one byte, so
  // the caller's loop still advances and the reads below stay in bounds.
  if (extra < 0 || text.size() - i <= static_cast<std::size_t>(extra)) {
    ++i;
    return 0xFFFD;
  }
  // The mask keeps the lead byte's payload bits. For C3 A9 it is 0x1F, giving 3, and the loop then
  // makes (3 << 6) | 0x29 = U+00E9.
  char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

bool ends_with_extension(std::string_view name) {
  return name.size() >= kExtension.size() &&
         equals_ascii_case_insensitive(name.substr(name.size() - kExtension.size()), kExtension);
}

// Only the part before the first dot counts, in any ASCII case: "con.notes.vexlo" and "Com1
// .vexlo" are reserved, while "COM0.vexlo" and "COM10.vexlo" are not.
bool reserved_stem(std::string_view folder) {
  // The name has no white space in front, so trimming both ends trims the end.
  std::string stem(trim_unicode_whitespace(folder.substr(0, folder.find('.'))));
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const char* name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (stem == name) return true;
  if (!stem.starts_with("COM") && !stem.starts_with("LPT")) return false;
  const std::string_view rest = std::string_view(stem).substr(3);
  if (rest.size() == 1) return rest[0] >= '1' && rest[0] <= '9';
  // Superscript one, two and three take two bytes each in UTF-8, so the single-byte test above
  // does not see them.
  return rest == "\u00B9" || rest == "\u00B2" || rest == "\u00B3";
}

// A dangling link counts as existing, and so does a path that lstat cannot examine for a reason
// other than ENOENT; creation then refuses the name.
bool exists_no_follow(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

bool is_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool file_holds_exactly(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  fs::UniqueFd held(fd);
  // One byte more than expected, so a longer file shows itself without being read whole: for 10
  // expected bytes, a 12-byte file fills all 11 and fails the size comparison.
  std::string got(bytes.size() + 1, '\0');
  std::size_t have = 0;
  while (have < got.size()) {
    const ssize_t n = ::read(fd, got.data() + have, got.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  return have == bytes.size() && std::string_view(got.data(), have) == bytes;
}

Status message_of(const Status& status) {
  if (status.ok()) return {};
  return refuse(text_of_error(status.error()));
}

}  // namespace

std::string path_text(const std::filesystem::path& path) { return media::path_text(path.native()); }

Result<std::string> reels_folder_name(const json::Value& value) {
  if (!value.is_string()) return refuse("Invalid Reels name");
  const std::string& name = value.get_ref<const std::string&>();
  if (name.empty() || trim_unicode_whitespace(name).size() != name.size() || name.back() == '.')
    return refuse(std::string(kBadNameText));
  for (std::size_t i = 0; i < name.size();)
    if (is_control_or_forbidden(next_code_point(name, i))) return refuse(std::string(kBadNameText));
  // An extension already present keeps its case: "Demo" becomes "Demo.vexlo", "Demo.VEXLO" stays
  // as it is.
  std::string folder = ends_with_extension(name) ? name : name + std::string(kExtension);
  if (reserved_stem(folder)) return refuse(std::string(kReservedNameText));
  // The limit includes the extension, so 249 ASCII letters fit and 250 do not. 84 three-byte
  // characters make only 90 units with it but 258 bytes, and are refused.
  if (utf16_length(folder) > kMaxFolderName || folder.size() > kMaxFolderName)
    return refuse(std::string(kReservedNameText));
  return folder;
}

Result<std::filesystem::path> derive_reels_package_path(const std::filesystem::path& parent,
                                                           const json::Value& project) {
  VX_TRY(validate_reels_project_document(project));
  VX_ASSIGN_OR_RETURN(std::string folder, reels_folder_name(project["name"]));
  if (!parent.is_absolute()) return refuse(std::string(kBadParentText));
  for (const auto& part : parent)
    if (part == "." || part == "..") return refuse(std::string(kBadParentText));
  if (!is_folder(parent)) return refuse(std::string(kBadParentText));
  // The name rules forbid slashes, so the join adds a single component and cannot replace the
  // parent.
  return parent / folder;
}

bool reels_package_holds_project(const std::filesystem::path& folder, const json::Value& project,
                                 std::string_view working_bytes) {
  if (!is_folder(folder / "assets") || !is_folder(folder / "cache/proxies")) return false;
  auto stored = read_reels_project(folder);
  // reels.json is compared by value, so its member order may differ, whereas the project file
  // below must match byte for byte.
  if (!stored.ok() || !*stored || !same_reels_value(**stored, project)) return false;
  return file_holds_exactly(folder / kProjectFileName, working_bytes);
}

Status write_reels_package(const std::filesystem::path& folder, std::string_view working_bytes,
                               std::string_view project_bytes, ReelsWriteMode mode) {
  // An update needs an existing reels.json and replaces its content alone; working_bytes is not
  // written in this mode.
  if (mode == ReelsWriteMode::Update) {
    struct stat st {};
    if (::stat((folder / kReelsFileName).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
      return refuse(std::string(kNotReelsText));
    VX_TRY(message_of(create_nle_package_layout(folder)));
    return message_of(write_package_file_atomically(folder / kReelsFileName, project_bytes));
  }
  if (exists_no_follow(folder)) return refuse(std::string(kTakenNameText));
  auto staged = create_staging_root(folder);
  if (!staged.ok()) return refuse(staged.error().message);
  // From here on, an early return destroys this object, which removes the half-built folder.
  StagingRoot staging = std::move(staged).value();
  VX_TRY(message_of(create_nle_package_layout(staging.path())));
  // reels_package_holds_project looks for this folder, so a package without it would not be
  // recognised when the same project is created again.
  if (::mkdir((staging.path() / "assets").c_str(), 0777) != 0) return refuse(io::errno_text(errno));
  VX_TRY(message_of(write_package_file_atomically(staging.path() / kProjectFileName, working_bytes)));
  VX_TRY(message_of(write_package_file_atomically(staging.path() / kReelsFileName, project_bytes)));
  // Building takes time, so the name is checked again for the plain refusal. A folder that appears
  // later still makes the rename fail.
  if (exists_no_follow(folder)) return refuse(std::string(kTakenNameText));
  VX_TRY(message_of(rename_with_sharing_retry(staging.path(), folder)));
  // Must follow the successful rename: marked earlier, a failed rename would leave the staging
  // folder behind.
  staging.mark_published();
  return {};
}

Result<std::string> create_reels_package(const std::filesystem::path& parent, const json::Value& project) {
  VX_ASSIGN_OR_RETURN(std::filesystem::path target, derive_reels_package_path(parent, project));
  // Both documents are encoded before anything is written, so one over the size limit leaves
  // nothing on disk.
  VX_ASSIGN_OR_RETURN(std::string working_bytes, encode_reels_json(project["working"]));
  VX_ASSIGN_OR_RETURN(std::string project_bytes, encode_reels_json(project));
  // Makes a repeated call harmless: the same project under the same parent gets the existing path
  // back.
  if (reels_package_holds_project(target, project, working_bytes)) return path_text(target);
  auto written = write_reels_package(target, working_bytes, project_bytes, ReelsWriteMode::Create);
  // Another caller may have published the same project since the check above; the failure then
  // counts as success. Otherwise the error of the write is returned.
  if (!written.ok() && !reels_package_holds_project(target, project, working_bytes)) return std::move(written).error();
  return path_text(target);
}

}  // namespace vexlo::nle::reels
