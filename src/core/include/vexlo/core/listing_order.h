#pragma once
// Sort orders of listings shown to the user: audio devices (the default one
// first) and the sound library (by group, then name), both ignoring case.
#include <cstdint>
#include <string>
#include <string_view>

namespace vexlo {

struct AudioDeviceEntry {
  std::string id;
  std::string name;
  bool isDefault = false;
};

struct SoundLibraryEntry {
  std::string relativePath;
  std::string name;
  std::string group;
  std::uint64_t byteLength = 0;
};

// Byte order of the ASCII-lower-cased texts; on a common prefix the shorter
// text first. Texts that differ only in ASCII letter case are equal.
bool lower_case_less(std::string_view a, std::string_view b);

// Strict weak orders, for std::sort.
bool compare_audio_devices(const AudioDeviceEntry& a, const AudioDeviceEntry& b);
bool compare_sound_library_entries(const SoundLibraryEntry& a, const SoundLibraryEntry& b);

}  // namespace vexlo
