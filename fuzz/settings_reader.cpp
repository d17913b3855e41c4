// The settings file reader: whatever it accepts writes out to a file text
// that reads the same settings and writes out to the very same text again;
// the compact form of the replies reads the same settings too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "vexlo/core/json.h"
#include "vexlo/settings/settings_document.h"

using vexlo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexlo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = settings::read_settings_json(text);
  if (!settings.ok()) return 0;

  const std::string file = settings::write_settings_json(*settings);
  auto again = settings::read_settings_json(file);
  check(again.ok(), "the written settings file reads back", file + "\n" + (again.ok() ? "" : again.error().message));
  check(*again == *settings, "the written settings file reads the same settings", file);
  check(settings::write_settings_json(*again) == file, "writing the settings file is idempotent", file);

  const std::string reply = settings::write_settings_reply_json(*settings);
  auto reply_value = json::parse_value(reply);
  check(reply_value.ok(), "the reply form is JSON", reply);
  auto from_reply = settings::deserialize_settings_value(*reply_value);
  check(from_reply.ok(), "the reply form reads back", reply + "\n" + (from_reply.ok() ? "" : from_reply.error().message));
  check(*from_reply == *settings, "the reply form reads the same settings", reply);
  return 0;
}
