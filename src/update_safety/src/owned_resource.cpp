#include <string_view>

#include "vexlo/update_safety/identities.h"

namespace vexlo::update_safety {
namespace {

// File-system path equality, component by component: repeated separators and
// "." components after the first make no difference, a trailing separator
// neither; ".." stays (it may cross a link), and case is significant.
std::string comparable_path(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::string key = rooted ? "/" : "";
  bool first = true;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t next = path.find('/', i);
    if (next == std::string_view::npos) next = path.size();
    const std::string_view part = path.substr(i, next - i);
    i = next + 1;
    if (part.empty()) continue;
    // A leading "." of a relative path is kept, as path comparison keeps it.
    if (part == "." && !(first && !rooted && i - 2 == 0)) continue;
    if (!first) key += '/';
    key += part;
    first = false;
  }
  return key;
}

}  // namespace

OwnedResource::OwnedResource(std::string path, std::uint8_t kind)
    : path_(std::move(path)), kind_(kind), key_(comparable_path(path_)) {}

}  // namespace vexlo::update_safety
