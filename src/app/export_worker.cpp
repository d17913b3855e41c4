#include "vexlo/app/program_entry.h"

namespace vexlo::app {

// The isolated export worker arrives with the export compositor; until then
// a request is refused with a text the exporting side can show.
Status run_d3d11_export_worker(const std::string& request_path) {
  return make_error("EXPORT_WORKER_UNAVAILABLE",
                    "D3D11 export worker is not available in this build (request " +
                        (request_path.empty() ? std::string("path is empty") : "'" + request_path + "'") + ")");
}

}  // namespace vexlo::app
