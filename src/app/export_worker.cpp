#include "vexlo/app/program_entry.h"
#include "vexlo/nle/export/render/export_worker.h"

namespace vexlo::app {

// The worker renders on this thread, before the application proper starts;
// its error message is the text of the worker_error line.
Status run_compositor_export_worker(const std::string& request_path) { return nle::export_render::run_compositor_export_worker(request_path); }

}  // namespace vexlo::app
