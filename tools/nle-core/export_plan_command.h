#pragma once
#include <string>
#include <vector>

// `export-plan <project.json> <sequenceId> [--size WxH] [--fps N]
// [--subtitles <ass>] [--background-image <file>] [--read-from US]
// [--read-until US]`: prints the plan as one
// JSON object, or its error text with exit code 1 (2 for a usage error).
int export_plan_command(const std::vector<std::string>& args);
