#pragma once
// The engine's leveled log records ("[ocr] ...", "[ep] ...", "[rec] ...",
// "[ctc_decode] ..."). They go to one sink: by default the diagnostics event
// log (component "ocr", event "log", {level, message}) and standard error.
// Stage-timing lines are not log records; they always go to standard error.

#include <functional>
#include <string_view>

namespace vexlo::ocr {

enum class OcrLogLevel { Info, Warning };

using OcrLogSink = std::function<void(OcrLogLevel, std::string_view)>;

void ocr_log(OcrLogLevel level, std::string_view message);
// Installs `sink` (an empty one restores standard error) and returns the one
// it replaces. Safe to call from any thread.
OcrLogSink set_ocr_log_sink(OcrLogSink sink);

}  // namespace vexlo::ocr
