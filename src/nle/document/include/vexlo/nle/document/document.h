#pragma once
// The timeline document model in one include: the typed document view, capture
// telemetry, keyframes and FFmpeg time expressions, and the evaluation of a
// sequence at one instant.

#include "vexlo/nle/document/background.h"   // IWYU pragma: export
#include "vexlo/nle/document/cursor.h"       // IWYU pragma: export
#include "vexlo/nle/document/evaluated.h"    // IWYU pragma: export
#include "vexlo/nle/document/evaluation.h"   // IWYU pragma: export
#include "vexlo/nle/document/keyframes.h"    // IWYU pragma: export
#include "vexlo/nle/document/parameters.h"   // IWYU pragma: export
#include "vexlo/nle/document/records.h"      // IWYU pragma: export
#include "vexlo/nle/document/scene.h"        // IWYU pragma: export
#include "vexlo/nle/document/telemetry.h"    // IWYU pragma: export
#include "vexlo/nle/document/time_math.h"    // IWYU pragma: export
