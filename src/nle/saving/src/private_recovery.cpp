/*
 * Makes identifiers for the private recovery folder, creates that folder and lists the packages in
 * it as compact JSON. Both the creation and the listing resolve the folder with realpath, so the
 * listing can compare each entry's resolved parent with the resolved root. The listing creates
 * nothing: a folder that does not exist yet gives an empty list, while other failures to open or
 * read it are refused. An entry that fails a check is left out without failing the whole list.
 */
#include "vexlo/nle/saving/private_recovery.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "vexlo/core/ids.h"
#include "vexlo/core/io_error.h"
#include "vexlo/nle/packages/document_recovery.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/saving/document_witness.h"
#include "vexlo/platform/system_error.h"

namespace vexlo::nle::saving {

using vexlo::nle::packages::kProjectFileName;
using vexlo::nle::packages::read_nle_document_file;

namespace {

// The error carries the call's errno (platform::system_error_number).
Result<std::filesystem::path> real_path(const std::filesystem::path& path) {
  // Given a null buffer, realpath allocates the result, so it is copied into the path before it is
  // freed.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return platform::system_error(errno);
  std::filesystem::path out(resolved);
  ::free(resolved);
  return out;
}

// A missing member becomes JSON null, so a listed item has the same four keys whatever its
// document holds.
json::Value member_or_null(const json::Value& document, const char* name) {
  auto it = document.find(name);
  return it == document.end() ? json::Value(nullptr) : *it;
}

// Text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_text(const std::string& raw) {
  std::string out;
  std::size_t i = 0;
  while (i < raw.size()) {
    const auto c = static_cast<unsigned char>(raw[i]);
    std::size_t extra = 0;
    bool ok = true;
    // The high bits of the lead byte tell how many continuation bytes follow: 0xC3 >> 5 is 0x6, so
    // one; 0xE2 >> 4 is 0xE, so two; 0xF0 >> 3 is 0x1E, so three. A lone continuation byte such as
    // 0x80 fits none of these.
    if (c >= 0x80) {
      if ((c >> 5) == 0x6) extra = 1;
      else if ((c >> 4) == 0xE) extra = 2;
      else if ((c >> 3) == 0x1E) extra = 3;
      else ok = false;
    }
    // The length is checked first, so the loop below cannot read past the end when the text stops
    // inside a sequence.
    ok = ok && i + extra < raw.size();
    for (std::size_t k = 1; ok && k <= extra; ++k) ok = (static_cast<unsigned char>(raw[i + k]) >> 6) == 0x2;
    // Only one byte is skipped, so the next one is tried as a new lead: E2 28 becomes U+FFFD
    // followed by "(".
    if (!ok) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(raw, i, extra + 1);
    i += extra + 1;
  }
  return out;
}

}  // namespace

Result<std::string> new_recovery_guid() {
  auto bytes = random_bytes(16);
  if (!bytes.ok()) return refuse("NLE_RECOVERY_NONCE_UNAVAILABLE");
  std::string b = std::move(bytes).value();
  // These two lines set the version 4 and variant bits of a UUID: 0xAB in byte 6 becomes 0x4B, and
  // 0xFF in byte 8 becomes 0xBF.
  b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0F) | 0x40);
  b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[static_cast<unsigned char>(b[i]) >> 4];
    out += kHex[static_cast<unsigned char>(b[i]) & 0xF];
  }
  return out;
}

Result<std::filesystem::path> prepare_private_recovery_root(const std::filesystem::path& application_data) {
  // With an empty base the root would be a relative path, and the folder would be created under
  // the current directory.
  if (application_data.empty()) return refuse("The application data folder is unavailable");
  const std::filesystem::path root = application_data / kPrivateRecoveryFolder;
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  if (ec) return refuse(io::errno_text(ec.value()));
  auto canonical = real_path(root);
  if (!canonical.ok()) return refuse(io::errno_text(platform::system_error_number(canonical.error())));
  return std::move(canonical).value();
}

Result<std::string> nle_list_private_recovery(std::string_view label,
                                                  const std::filesystem::path& application_data) {
  if (label != "main" && label != "nle-editor") return refuse("NLE_RECOVERY_WRONG_CALLER");
  if (application_data.empty()) return refuse("The application data folder is unavailable");
  auto root = real_path(application_data / kPrivateRecoveryFolder);
  if (!root.ok()) {
    const int errnum = platform::system_error_number(root.error());
    // No folder means nothing was ever kept there, which is an answer and not an error.
    if (errnum == ENOENT || errnum == ENOTDIR) return std::string("[]");
    return refuse(io::errno_text(errnum));
  }
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(root->c_str()), ::closedir);
  if (!dir) return refuse(io::errno_text(errno));
  json::Value list = json::Value::array();
  for (std::size_t examined = 0; examined < kPrivateRecoveryListLimit;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return refuse(io::errno_text(errno));
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Counted before the checks, so the limit bounds the entries looked at, not those listed.
    ++examined;
    const std::filesystem::path path = *root / name;
    auto canonical = real_path(path);
    if (!canonical.ok() || !same_path(canonical->parent_path(), *root)) continue;
    struct stat st {};
    // lstat does not follow links, so a link to a sibling package, which passes the parent check
    // above, is dropped here and the package is not listed twice.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    const std::string extension = canonical->extension().string();
    if (extension != ".vexlo") continue;
    auto document = read_nle_document_file(*canonical / kProjectFileName);
    if (!document.ok()) continue;
    json::Value item = json::Value::object();
    item["documentId"] = member_or_null(*document, "id");
    item["name"] = member_or_null(*document, "name");
    item["projectPath"] = lossy_text(canonical->string());
    item["revision"] = member_or_null(*document, "revision");
    list.push_back(std::move(item));
  }
  return json::to_compact(list);
}

}  // namespace vexlo::nle::saving
