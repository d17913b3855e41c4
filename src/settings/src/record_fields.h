#pragma once
// The settings records read and write through the shared field tables.
#include "vexlo/core/json_fields.h"

namespace vexlo::settings {
using json::Absent;
using json::read_record;
using json::write_record;
using json::write_value;
}  // namespace vexlo::settings
