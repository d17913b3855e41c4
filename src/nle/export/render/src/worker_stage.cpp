/*
 * Sends stage and progress reports as key=value lines, each one both written to standard error and
 * recorded through the runtime diagnostics.
 */
#include <atomic>
#include <string>

#include "vexlo/nle/export/render/export_worker.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/stderr_line.h"

namespace vexlo::nle::export_render {

namespace {
std::atomic<bool> worker_stage_reporting{false};
}

void enable_worker_stage_reporting() { worker_stage_reporting.store(true); }

void report_worker_stage(std::string_view text) {
  // Relaxed order is enough because the flag publishes no other data.
  if (!worker_stage_reporting.load(std::memory_order_relaxed)) return;
  std::string line = "worker_stage=";
  line += text;
  runtime::record_native_stderr_line(line);
  runtime::write_stderr_line(line);
}

// Ignores the stage flag; 1500000 gives "out_time_us=1500000", the key the export's progress
// policy reads.
void emit_progress(std::uint64_t out_time_us) {
  const std::string line = "out_time_us=" + std::to_string(out_time_us);
  runtime::write_stderr_line(line);
  runtime::record_native_stderr_line(line);
}

}  // namespace vexlo::nle::export_render
