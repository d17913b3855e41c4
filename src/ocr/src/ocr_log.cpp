#include "vexlo/ocr/ocr.h"

#include <mutex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/stderr_line.h"

namespace vexlo::ocr {
namespace {

std::mutex g_sink_mutex;
OcrLogSink g_sink;  // empty: the diagnostics log and standard error

// A record in the diagnostics event log (dropped while no session is open,
// as in a command-line tool) and the same line on standard error.
void write_default(OcrLogLevel level, std::string_view message) {
  const char* level_name = level == OcrLogLevel::Warning ? "warn" : "info";
  runtime::record_diagnostic_event("ocr", "log", nlohmann::json{{"level", level_name}, {"message", message}});
  std::string line(level == OcrLogLevel::Warning ? "WARN " : "INFO ");
  line.append(message);
  runtime::write_stderr_line(line);
}

}  // namespace

void ocr_log(OcrLogLevel level, std::string_view message) {
  OcrLogSink sink;
  {
    std::lock_guard lock(g_sink_mutex);
    sink = g_sink;
  }
  // Called outside the lock so that a sink may log or swap sinks itself.
  if (sink) {
    sink(level, message);
  } else {
    write_default(level, message);
  }
}

OcrLogSink set_ocr_log_sink(OcrLogSink sink) {
  std::lock_guard lock(g_sink_mutex);
  return std::exchange(g_sink, std::move(sink));
}

}  // namespace vexlo::ocr
