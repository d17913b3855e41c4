#include "vexlo/ocr/ocr_log.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace vexlo::ocr {
namespace {

std::mutex g_sink_mutex;
OcrLogSink g_sink;  // empty: standard error

void write_stderr(OcrLogLevel level, std::string_view message) {
  std::string line(level == OcrLogLevel::Warning ? "WARN " : "INFO ");
  line.append(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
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
    write_stderr(level, message);
  }
}

OcrLogSink set_ocr_log_sink(OcrLogSink sink) {
  std::lock_guard lock(g_sink_mutex);
  return std::exchange(g_sink, std::move(sink));
}

}  // namespace vexlo::ocr
