#pragma once
// The user's sound library: one folder of audio files on a local disk, its
// settings file, the rules that refuse system, profile, private and network
// folders, the bounded walk that lists its sounds, and the process-wide
// cache of the last listing that admission checks a file against.
//
// Linux rules: the profile is $HOME (itself refused, folders below it
// allowed); the system roots /, /bin, /boot, /dev, /etc, /lib*, /opt, /proc,
// /run, /sbin, /srv, /sys, /usr, /var, the program's two data folders and
// the private media roots are refused at and below; NFS, CIFS/SMB and FUSE
// mounts count as network folders. Symbolic links inside the library are
// never followed or listed. Paths compare exactly (the disk is
// case-sensitive).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::nle::audio {

inline constexpr std::size_t kLibraryMaxFolders = 256;
inline constexpr std::size_t kLibraryMaxEntries = 20'000;
inline constexpr std::size_t kLibraryMaxSounds = 1'000;
inline constexpr std::size_t kLibraryMaxDepth = 3;  // the folder and two levels below

struct SoundLibraryEntry {
  std::string relative_path;
  std::string name;
  std::string group;
  std::uint64_t byte_length = 0;
};

struct SoundLibraryListing {
  std::optional<std::string> folder_name;
  bool available = false;
  std::vector<SoundLibraryEntry> entries;
  bool truncated = false;
};
std::string serialize_sound_library_listing(const SoundLibraryListing& listing);

bool is_sound_file_extension(std::string_view file_name);
bool is_safe_sound_name(std::string_view name);
// The path with its trailing "/" removed: two paths are the same folder when
// their keys are equal.
std::string sound_library_path_key(std::string_view path);

// $XDG_CONFIG_HOME/vexlo/sound-library.json, or "Resolve sound library
// settings: " and the cause.
Result<std::filesystem::path> sound_library_settings_path();
// The stored folder; none when anything on the way fails.
std::optional<std::string> load_sound_library_folder();
// {"folder":...,"version":1} through a staging sibling moved over the file;
// "Save sound library settings: " and the cause.
Status save_sound_library_folder(const std::filesystem::path& settings, const std::string& folder);

// The canonical folder, or SOUND_LIBRARY_UNAVAILABLE,
// SOUND_LIBRARY_NETWORK_DENIED or SOUND_LIBRARY_FOLDER_DENIED.
Result<std::string> validate_sound_library_folder(const std::string& folder);
// Never fails; replaces the listed-sound cache with this folder's sounds
// (none when the folder is refused).
SoundLibraryListing scan_sound_library_folder(const std::string& folder);

// The relative path is among the cached sounds of `folder` (one rescan when
// the cache holds another folder or none): SOUND_LIBRARY_NOT_LISTED.
Status ensure_sound_listed(const std::string& folder, const std::string& relative_path);

struct ResolvedLibraryFile {
  std::string root;  // canonical library folder
  std::string file;  // root joined with the relative path
};
// SOUND_LIBRARY_PATH_INVALID, SOUND_LIBRARY_UNAVAILABLE,
// SOUND_LIBRARY_FILE_UNAVAILABLE.
Result<ResolvedLibraryFile> resolve_sound_library_file(const std::string& folder, const std::string& relative_path);

}  // namespace vexlo::nle::audio
