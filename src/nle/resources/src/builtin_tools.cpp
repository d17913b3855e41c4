#include "vexlo/nle/resources/builtin_tools.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "vexlo/core/io_error.h"
#include "vexlo/core/text.h"
#include "vexlo/nle/resources/app_resources.h"
#include "vexlo/platform/process.h"

namespace vexlo::nle::resources {
namespace {

// Standard error kept for the message; the rest is read and dropped.
constexpr std::size_t kKeptErrorBytes = 64 * 1024;

Error tool_error(std::string message) { return make_error("NLE_BUILTIN_TOOL", std::move(message)); }

bool path_lookup_allowed(const std::string& name) { return name != "main" && name != "whisper-cli"; }

std::optional<std::string> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    if (!dir.empty() && dir[0] == '/') {
      const std::string candidate = dir + "/" + name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// Replaces each byte that does not start a valid UTF-8 sequence with U+FFFD,
// so the message is text.
std::string lossy_text(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const std::size_t extra = c < 0x80 ? 0 : (c >= 0xC2 && c <= 0xDF) ? 1 : (c >= 0xE0 && c <= 0xEF) ? 2
                                                                      : (c >= 0xF0 && c <= 0xF4) ? 3 : 99;
    bool whole = extra != 99 && i + extra < bytes.size();
    for (std::size_t k = 1; whole && k <= extra; ++k)
      whole = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
    if (whole) {
      out.append(bytes.substr(i, extra + 1));
      i += extra + 1;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string describe(const platform::ChildTermination& end) {
  if (end.by_signal) return "signal: " + std::to_string(end.signal);
  return "exit status: " + std::to_string(end.exit_code);
}

void drain(int fd, std::string* kept) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0 && kept && kept->size() < kKeptErrorBytes)
    kept->append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), kKeptErrorBytes - kept->size()));
}

// Waits for the child, reading both of its streams so it never blocks on a
// full pipe; ends its process group at the limit.
Status supervise(platform::ChildProcess& child, const std::string& path, std::chrono::milliseconds limit) {
  fs::UniqueFd out = child.take_stdout();
  fs::UniqueFd err = child.take_stderr();
  std::string errors;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
    if (::poll(fds, 2, 100) > 0) {
      if (fds[0].revents != 0) drain(out.get(), nullptr);
      if (fds[1].revents != 0) drain(err.get(), &errors);
    }
    auto ended = child.main_exit();
    if (!ended.ok()) return tool_error("wait " + path + ": " + ended.error().message);
    if (*ended) {
      while (::poll(fds, 2, 0) > 0 && (fds[1].revents & POLLIN)) drain(err.get(), &errors);
      if ((*ended)->by_signal == false && (*ended)->exit_code == 0) return {};
      const std::string text(trim_unicode_whitespace(lossy_text(errors)));
      if (!text.empty()) return tool_error(text);
      return tool_error(path + " exited with " + describe(**ended));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      (void)child.kill_group();
      const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(limit).count();
      return tool_error(path + " did not finish within " + std::to_string(minutes) + " minutes");
    }
  }
}

}  // namespace

BuiltinToolPlaces builtin_tool_places() { return BuiltinToolPlaces{program_folder(), app_resource_dir()}; }

std::vector<std::string> builtin_tool_candidates(const BuiltinToolPlaces& places, const std::string& name) {
  std::vector<std::string> out;
  if (places.program_folder) {
    const std::filesystem::path& d = *places.program_folder;
    for (const char* sub : {"", "resources", "ffmpeg", "whisper", "resources/ffmpeg", "resources/whisper"})
      out.push_back(((*sub ? d / sub : d) / name).string());
  }
  if (places.resource_dir) {
    const std::filesystem::path& r = *places.resource_dir;
    for (const char* sub : {"", "ffmpeg", "whisper"}) out.push_back(((*sub ? r / sub : r) / name).string());
  }
  if (path_lookup_allowed(name)) out.push_back(name);
  return out;
}

Status run_builtin_tool(const BuiltinToolPlaces& places, const std::vector<std::string>& names,
                        const std::vector<std::string>& arguments) {
  std::vector<std::string> tried;
  for (const std::string& name : names) {
    for (const std::string& candidate : builtin_tool_candidates(places, name)) {
      std::optional<std::string> program = candidate;
      if (candidate.find('/') == std::string::npos) program = find_on_path(candidate);
      tried.push_back(candidate);
      if (!program) continue;
      platform::ChildOptions options;
      options.program = *program;
      options.arguments = arguments;
      options.capture_stdout = true;
      options.capture_stderr = true;
      auto child = platform::ChildProcess::spawn(options);
      if (!child.ok()) {
        if (io::is_not_found(child.error()) || child.error().code == io::kNotADirectory) continue;
        return tool_error("start " + candidate + ": " + child.error().message);
      }
      return supervise(*child, candidate, places.limit);
    }
  }
  std::string list;
  for (const std::string& path : tried) list += (list.empty() ? "" : ", ") + path;
  return tool_error("local caption runtime was not found (" + list + ")");
}

}  // namespace vexlo::nle::resources
