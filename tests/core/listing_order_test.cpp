/*
 * Sorts short hand-written lists with the library's comparison functions and compares the
 * resulting order of ids or paths with the expected one.
 */
#include "vexlo/core/listing_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vexlo {
namespace {

TEST(ListingOrder, DefaultAudioDeviceFirstThenNamesIgnoringCase) {
  std::vector<AudioDeviceEntry> devices = {
      {"3", "zoom mic", false}, {"1", "Built-in", false}, {"2", "USB Headset", true}, {"4", "built-in analog", false}};
  std::sort(devices.begin(), devices.end(), compare_audio_devices);
  std::vector<std::string> ids;
  for (const auto& d : devices) ids.push_back(d.id);
  // The default device wins whatever its name; the rest compare in lower case, where "built-in"
  // precedes "built-in analog" as its prefix.
  EXPECT_EQ(ids, (std::vector<std::string>{"2", "1", "4", "3"}));

  const AudioDeviceEntry upper{"a", "HEADSET", false}, lower{"b", "headset", false};
  // Names that differ only in case must be less in neither direction, since std::sort needs a
  // strict weak ordering.
  EXPECT_FALSE(compare_audio_devices(upper, lower));
  EXPECT_FALSE(compare_audio_devices(lower, upper));
}

TEST(ListingOrder, SoundsByGroupThenName) {
  std::vector<SoundLibraryEntry> sounds = {
      {"b/2.wav", "Whoosh", "Transitions", 1}, {"a/1.wav", "click", "ui", 1}, {"a/0.wav", "Beep", "UI", 1},
      {"c/1.wav", "Alarm", "transitions", 1}};
  std::sort(sounds.begin(), sounds.end(), compare_sound_library_entries);
  std::vector<std::string> paths;
  for (const auto& s : sounds) paths.push_back(s.relativePath);
  EXPECT_EQ(paths, (std::vector<std::string>{"c/1.wav", "b/2.wav", "a/0.wav", "a/1.wav"}));
  EXPECT_TRUE(lower_case_less("ab", "abc"));
  EXPECT_FALSE(lower_case_less("abc", "AB"));
}

}  // namespace
}  // namespace vexlo
