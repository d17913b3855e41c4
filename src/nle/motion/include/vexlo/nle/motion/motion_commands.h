/*
 * Declares the registration of the motion template commands. The table and the state types are
 * only forward declared, which is enough for reference parameters and spares includers their
 * headers.
 */
#pragma once

// The pages' commands of motion templates.

namespace vexlo::jobs {
struct JobStates;
}  // namespace vexlo::jobs

namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::nle::motion {
struct MotionStates;
}
namespace vexlo::nle::packages {
struct NlePackagesStates;
}  // namespace vexlo::nle::packages
namespace vexlo::settings {
struct SettingsStates;
}

namespace vexlo::commands {
class CommandTable;
}

namespace vexlo::nle::motion {

using vexlo::jobs::JobStates;
using vexlo::nle::packages::NlePackagesStates;

// A caller needs the full types to create these objects, not to pass them on.
void register_nle_motion_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, media::MediaStates& media_states, JobStates& job_states, NlePackagesStates& packages_states, motion::MotionStates& motion_states);

}  // namespace vexlo::nle::motion
