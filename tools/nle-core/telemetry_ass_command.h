#pragma once
#include <string>
#include <vector>

// vexlo-nle-core telemetry-ass <project.json> <sequenceId> <out.ass>
int telemetry_ass_command(const std::vector<std::string>& args);
