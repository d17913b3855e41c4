#pragma once
// Sound devices as the settings pages list and choose them, and the choice
// turned back into a device when a recording opens its sources.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/localized.h"
#include "vexlo/core/result.h"
#include "vexlo/platform/audio_endpoints.h"

namespace vexlo::recording {

inline constexpr const char* kAudioDevicesError = "AUDIO_DEVICES";

enum class AudioSourceKind : std::uint8_t { System, Microphone };

struct AudioDeviceInfo {
  std::string id;
  std::string name;
  bool isDefault = false;
};

// "system" or "microphone", exactly.
Result<AudioSourceKind> parse_audio_source_kind(std::string_view kind);
platform::AudioFlow audio_flow_of(AudioSourceKind kind);

// The default first, then by lower-cased name; equal keys keep their order.
void order_audio_devices(std::vector<AudioDeviceInfo>& devices);

Result<std::vector<AudioDeviceInfo>> enumerate_audio_endpoints(platform::AudioEndpointService& service,
                                                               AudioSourceKind kind);
// The listing on a short thread of its own, with its own connection.
Result<std::vector<AudioDeviceInfo>> run_audio_device_enumeration(AudioSourceKind kind);

// The pages' form: objects with `id`, `name`, `isDefault` in this order.
std::string audio_devices_to_json(const std::vector<AudioDeviceInfo>& devices);

struct ResolvedAudioEndpoint {
  std::string id;
  std::string name;  // the description of the device used
  // Set when the configured device was not found and the default is used
  // instead: the message of that failure.
  std::string fallback_from;
};

// A configured id that is blank selects the default; one that is unknown
// falls back to the default (reported through `fallback_from`).
Result<ResolvedAudioEndpoint> resolve_capture_endpoint(platform::AudioEndpointService& service, AudioSourceKind kind,
                                                       const std::string& configured_id);

// The notice shown when a recording uses the default device because the
// chosen one is gone, naming the device actually recorded.
std::string audio_fallback_notice(Language language, std::string_view device_name);

}  // namespace vexlo::recording
