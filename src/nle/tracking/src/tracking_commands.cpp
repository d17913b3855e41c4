#include "vexlo/nle/tracking/tracking_commands.h"

#include "tracking_command_parts.h"

namespace vexlo::nle {

std::optional<std::string> visible_header(const commands::RawBody* raw, std::string_view name) {
  if (!raw) return std::nullopt;
  const std::string* value = raw->header(name);
  if (!value) return std::nullopt;
  for (char c : *value)
    if (c != '\t' && (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)) return std::nullopt;
  return *value;
}

void register_nle_tracking_commands(commands::CommandTable& table) {
  register_nle_tracking_series_commands(table);
  register_nle_tracking_download_commands(table);
  register_nle_tracking_matte_commands(table);
}

}  // namespace vexlo::nle
