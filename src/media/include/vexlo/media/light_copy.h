#pragma once
// Light copies of videos for scrubbing: at most 540 lines, a key frame every
// 10 pictures and no reordered pictures, every picture at its own time, so a
// jump decodes at most ten small pictures and a time means the same picture
// in the copy as in its file. Each program keeps its copies in a folder of
// its own under the temporary folder, named for its pid, and removes it when
// done; a program killed before that leaves it to the next one to remove.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "vexlo/core/result.h"
#include "vexlo/media/process_folders.h"
#include "vexlo/runtime/media_process.h"

namespace vexlo::media {

// The light-copy folders that a program now gone left behind, removed (see
// process_folders.h).
void remove_orphaned_light_folders(const std::filesystem::path& base);

// A new folder of this program's for light copies (orphaned ones removed
// first); its maker removes it.
Result<std::filesystem::path> make_light_folder();

// What a light copy keeps of its source's pictures: their colour, or their
// colour and alpha (a transparent overlay such as a motion template's
// master), kept in QuickTime RLE pictures, which decode in a fraction of a
// ProRes 4444 picture's time and keep every picture's colour and alpha
// exactly at the copy's size.
enum class LightPictures { Colour, WithAlpha };

// Starts FFmpeg making the light copy of `input` (a path, or the reopen path
// of `stdin_fd` when that is given) into `output`.
Result<runtime::MediaChild> start_light_copy(const std::string& input, const std::filesystem::path& output,
                                             std::optional<int> stdin_fd = std::nullopt,
                                             LightPictures pictures = LightPictures::Colour);

// The light copies of files, one made at a time, for readers that ask again
// and again (the scrubbing preview's renderer, the pages' still pictures):
// each ask looks in on the copy under way. A file is known by what it is
// (device, inode, size and change time), not by its name, so the renderer
// asking by path and the picture server asking by descriptor share one copy
// of a proxy instead of each making its own. A copy under way that nobody
// asked for a while gives way to the file asked for now (a file shown before
// its proxy existed gives way to the proxy). Owns its makers and its folder;
// its readers may ask from any thread.
class LightCopies {
 public:
  LightCopies() = default;
  LightCopies(const LightCopies&) = delete;
  LightCopies& operator=(const LightCopies&) = delete;
  ~LightCopies();

  // The whole copy of the file at `path`, or nothing yet: a copy is started
  // when none is under way; a file whose copy failed is read as it is.
  std::optional<std::string> copy_of(const std::string& path, LightPictures pictures = LightPictures::Colour);
  // The same for the open file `fd` (borrowed), which the maker reads.
  std::optional<std::string> copy_of_file(int fd, LightPictures pictures = LightPictures::Colour);

 private:
  struct Key {
    std::uint64_t dev = 0, ino = 0, size = 0;
    std::int64_t changed_ns = 0;
    LightPictures pictures = LightPictures::Colour;
    auto operator<=>(const Key&) const = default;
  };
  struct Copy {
    std::optional<runtime::MediaChild> maker;
    std::filesystem::path output;
    bool whole = false;
    bool failed = false;
    std::chrono::steady_clock::time_point asked;
  };
  void look_in(Copy& copy);
  bool busy_elsewhere(const Key& key, std::chrono::steady_clock::time_point now);
  void start(const Key& key, int fd);
  std::mutex mutex_;
  std::filesystem::path folder_;
  std::map<Key, Copy> copies_;
  std::uint64_t made_ = 0;
};

}  // namespace vexlo::media
