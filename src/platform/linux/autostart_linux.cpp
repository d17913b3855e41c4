#include <cstdlib>
#include <system_error>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/durable_write.h"
#include "vexlo/core/io_error.h"
#include "vexlo/platform/autostart.h"

namespace vexlo::platform {
namespace {

constexpr std::uint64_t kEntryLimit = 64 * 1024;

Result<std::filesystem::path> autostart_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg) / "autostart";
  const char* home = std::getenv("HOME");
  if (home && *home && std::filesystem::path(home).is_absolute())
    return std::filesystem::path(home) / ".config" / "autostart";
  return make_error("AUTOSTART_UNAVAILABLE", "The autostart folder cannot be determined");
}

// Desktop-entry values escape spaces and a few characters with a backslash;
// the Exec key wants arguments with reserved characters quoted, and a
// percent sign doubled (a single one starts a field code such as %f).
std::string exec_quote(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    // The quoting backslash, itself escaped as the string rule asks; a
    // backslash in the path is escaped the same way once more.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    if (c == '%') out += '%';
    if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out + "\"";
}

}  // namespace

Autostart::Autostart(std::string entry_name, std::filesystem::path command)
    : entry_name_(std::move(entry_name)), command_(std::move(command)) {}

Result<std::filesystem::path> Autostart::entry_path() const {
  VX_ASSIGN_OR_RETURN(auto dir, autostart_dir());
  return dir / (entry_name_ + ".desktop");
}

Result<bool> Autostart::is_enabled() const {
  VX_ASSIGN_OR_RETURN(auto path, entry_path());
  auto text = fs::read_file_bounded(path, kEntryLimit);
  if (!text.ok()) {
    if (io::is_not_found(text.error())) return false;
    return text.error();
  }
  for (const char* off : {"\nHidden=true", "\nX-GNOME-Autostart-enabled=false"})
    if (text->find(off) != std::string::npos) return false;
  return true;
}

Status Autostart::enable() const {
  VX_ASSIGN_OR_RETURN(auto path, entry_path());
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return io::from_errno(ec.value(), "create the autostart folder");
  std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Vexlo\n"
      "Comment=Screen capture, recording and video editing\n"
      "Exec=" + exec_quote(command_.string()) + "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  return durable_write_file_message(path, entry);
}

Status Autostart::disable() const {
  VX_ASSIGN_OR_RETURN(auto path, entry_path());
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec) return io::from_errno(ec.value(), "remove the autostart entry");
  return {};
}

void remove_autostart_entry(const std::string& entry_name) {
  auto dir = autostart_dir();
  if (!dir.ok()) return;
  std::error_code ec;
  std::filesystem::remove(*dir / (entry_name + ".desktop"), ec);
}

}  // namespace vexlo::platform
