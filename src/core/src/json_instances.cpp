// The one instantiation of nlohmann's parser and writer that every unit
// including json.h calls (see VEXLO_JSON_INSTANCES there).
#include "vexlo/core/json.h"

VEXLO_JSON_INSTANCES()
