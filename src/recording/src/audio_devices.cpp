/*
 * Lists the sound endpoints of one source kind, orders and serialises them, and picks the endpoint
 * to capture from. Listing and picking both turn the kind into a flow through audio_flow_of, so
 * system sound is looked up among the render endpoints. run_audio_device_enumeration connects to
 * the service on a short-lived thread and leaves the rest to enumerate_audio_endpoints, which
 * returns a sorted list. resolve_capture_endpoint works on a service its caller has already
 * connected, and turns to the default endpoint when the configured one cannot be found.
 */
#include "vexlo/recording/audio_devices.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <exception>
#include <thread>

#include "vexlo/core/text.h"
#include "vexlo/platform/process_info.h"

namespace vexlo::recording {
namespace {

// The root locale keeps the sort order independent of the user's language; under Turkish rules,
// for example, "I" would lower to a dotless i.
std::string lower(const std::string& text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

Error devices_error(std::string message) { return make_error(kAudioDevicesError, std::move(message)); }

}  // namespace

Result<AudioSourceKind> parse_audio_source_kind(std::string_view kind) {
  if (kind == "system") return AudioSourceKind::System;
  if (kind == "microphone") return AudioSourceKind::Microphone;
  return devices_error("audio device kind must be system or microphone");
}

platform::AudioFlow audio_flow_of(AudioSourceKind kind) {
  return kind == AudioSourceKind::System ? platform::AudioFlow::Render : platform::AudioFlow::Capture;
}

void order_audio_devices(std::vector<AudioDeviceInfo>& devices) {
  std::vector<std::pair<std::string, AudioDeviceInfo>> keyed;
  keyed.reserve(devices.size());
  // std::move is only a cast here, so lower still reads the full name before the pair's
  // constructor moves the device away. Each key is built once, not at every comparison.
  for (auto& d : devices) keyed.emplace_back(lower(d.name), std::move(d));
  // The default device comes first, then names without regard to case. Devices with equal names
  // keep the order in which they came, because the sort is stable.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.isDefault != b.second.isDefault) return a.second.isDefault;
    return a.first < b.first;  // byte order of UTF-8, a shorter prefix first
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) devices[i] = std::move(keyed[i].second);
}

Result<std::vector<AudioDeviceInfo>> enumerate_audio_endpoints(platform::AudioEndpointService& service,
                                                               AudioSourceKind kind) {
  const auto flow = audio_flow_of(kind);
  // No default only means nothing is marked as the default.
  const auto default_id = service.default_endpoint(flow);
  VX_ASSIGN_OR_RETURN(auto endpoints, service.endpoints(flow));
  std::vector<AudioDeviceInfo> devices;
  devices.reserve(endpoints.size());
  for (auto& e : endpoints) {
    const bool is_default = default_id.ok() && *default_id == e.id;
    // A nameless endpoint shows its id. The id is copied here and moved only in the next
    // statement, so these two lines and the comparison above must stay in this order.
    std::string name = e.name.empty() ? e.id : std::move(e.name);
    devices.push_back({std::move(e.id), std::move(name), is_default});
  }
  order_audio_devices(devices);
  return devices;
}

Result<std::vector<AudioDeviceInfo>> run_audio_device_enumeration(AudioSourceKind kind) {
  // The thread writes result and panicked and the caller reads them only after join, so they need
  // no lock.
  std::optional<Result<std::vector<AudioDeviceInfo>>> result;
  bool panicked = false;
  // The outer try covers a thread that cannot be started. An exception inside the thread body
  // would not reach it and would end the process, hence the inner catch.
  try {
    std::thread thread([&] {
      platform::set_current_thread_name("vexlo-audio-enu");
      try {
        auto service = platform::connect_audio_endpoints();
        if (!service) {
          result.emplace(std::move(service).error());
          return;
        }
        result.emplace(enumerate_audio_endpoints(**service, kind));
      } catch (...) {
        panicked = true;
      }
    });
    thread.join();
  } catch (const std::exception& e) {
    return devices_error(std::string("start audio device enumeration: ") + e.what());
  }
  if (panicked || !result) return devices_error("audio device enumeration panicked");
  return std::move(*result);
}

std::string audio_devices_to_json(const std::vector<AudioDeviceInfo>& devices) {
  json::Writer out;
  out.begin_array();
  for (const auto& d : devices)
    out.begin_object().member("id", d.id).member("name", d.name).member("isDefault", d.isDefault).end_object();
  out.end_array();
  return out.take();
}

Result<ResolvedAudioEndpoint> resolve_capture_endpoint(platform::AudioEndpointService& service, AudioSourceKind kind,
                                                       const std::string& configured_id) {
  const auto flow = audio_flow_of(kind);
  // An empty why means no device was configured, so only the default's own error is reported.
  // Otherwise why goes into the result, or into the error text beside the second failure.
  auto fallback = [&](std::string why) -> Result<ResolvedAudioEndpoint> {
    auto def = service.default_endpoint(flow);
    if (!def) {
      const std::string& second = def.error().message;
      if (why.empty()) return devices_error(second);
      return devices_error("selected audio endpoint is unavailable (" + why + "); default endpoint also failed (" +
                           second + ")");
    }
    ResolvedAudioEndpoint used{std::move(def).value(), "", std::move(why)};
    // Finding the name is a best effort: if the listing fails or lacks the id, the id itself
    // serves as the name.
    if (auto listed = service.endpoints(flow))
      for (const auto& e : *listed)
        if (e.id == used.id) used.name = e.name;
    if (used.name.empty()) used.name = used.id;
    return used;
  };
  if (is_blank(configured_id)) return fallback("");
  const Status found = service.find_endpoint(flow, configured_id);
  // find_endpoint yields only a status, so the configured id doubles as the name.
  if (found.ok()) return ResolvedAudioEndpoint{configured_id, configured_id, ""};
  return fallback(found.error().message);
}

std::string audio_fallback_notice(Language language, std::string_view device_name) {
  static constexpr LocalizedText kText{
      "Выбранное звуковое устройство недоступно. Запись идёт с устройства «{}».",
      "Вибраний звуковий пристрій недоступний. Запис іде з пристрою «{}».",
      "The chosen sound device is not available. Recording from \"{}\" instead.",
  };
  return format_localized(kText, language, device_name);
}

}  // namespace vexlo::recording
