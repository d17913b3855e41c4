/*
 * Orders audio devices and sound library entries for listing, with both comparisons resting on one
 * that ignores ASCII case.
 */
#include "vexlo/core/listing_order.h"

#include <algorithm>

namespace vexlo {
namespace {

// Bytes outside A to Z pass unchanged and compare as unsigned, so non-ASCII names sort after ASCII
// ones.
unsigned char lower(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

}  // namespace

bool lower_case_less(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return lower(x) < lower(y); });
}

bool compare_audio_devices(const AudioDeviceEntry& a, const AudioDeviceEntry& b) {
  if (a.isDefault != b.isDefault) return a.isDefault;
  return lower_case_less(a.name, b.name);
}

bool compare_sound_library_entries(const SoundLibraryEntry& a, const SoundLibraryEntry& b) {
  if (lower_case_less(a.group, b.group)) return true;
  // Neither group being less means they match apart from case, and only then does the name decide.
  if (lower_case_less(b.group, a.group)) return false;
  return lower_case_less(a.name, b.name);
}

}  // namespace vexlo
