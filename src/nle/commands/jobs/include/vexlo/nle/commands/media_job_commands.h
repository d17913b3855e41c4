#pragma once
// The editor's media job commands: `nle_analyze_asset` and
// `nle_get_asset_analysis` (thumbnails and waveforms), `nle_generate_proxy`.

namespace vexlo::commands {
class CommandTable;
}

namespace vexlo::nle {

void register_nle_media_job_commands(commands::CommandTable& table);
void register_nle_proxy_commands(commands::CommandTable& table);

}  // namespace vexlo::nle
