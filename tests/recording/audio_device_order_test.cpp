/*
 * Checks how order_audio_devices sorts a list in place: the default device first, the rest by
 * name. Each row pairs a list with the ids expected afterwards, and ids_of reduces the sorted list
 * to ids so the two compare directly.
 */
#include <gtest/gtest.h>

#include "vexlo/recording/audio_devices.h"

namespace vexlo::recording {
namespace {

std::vector<std::string> ids_of(const std::vector<AudioDeviceInfo>& devices) {
  std::vector<std::string> ids;
  for (const auto& d : devices) ids.push_back(d.id);
  return ids;
}

TEST(AudioDeviceOrder, DefaultFirstThenNamesIgnoringCase) {
  struct Case {
    std::vector<AudioDeviceInfo> devices;
    std::vector<std::string> ids;
  };
  // In the first row "b" precedes "a" because names decide, not ids: "built-in" is a prefix of
  // "built-in analog".
  const Case cases[] = {
      {{{"z", "zoom mic", false}, {"b", "Built-in", false}, {"u", "USB Headset", true}, {"a", "built-in analog", false}},
       {"u", "b", "a", "z"}},
      // Names equal but for case keep their listing order.
      {{{"1", "HEADSET", false}, {"2", "headset", false}}, {"1", "2"}},
      {{{"2", "headset", false}, {"1", "HEADSET", false}}, {"2", "1"}},
      // Case is folded beyond ASCII too.
      {{{"m", "Микрофон", false}, {"a", "акустика", false}}, {"a", "m"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    auto devices = c.devices;
    order_audio_devices(devices);
    EXPECT_EQ(ids_of(devices), c.ids);
  }
}

}  // namespace
}  // namespace vexlo::recording
