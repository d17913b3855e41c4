#include "vexlo/nle/export/render/export_worker.h"

namespace vexlo::nle::export_render {

using vexlo::nle::captions::read_json;
using vexlo::nle::read_json;

Status read_json(const json::Node& node, CompositorExportWorkerRequest& out) {
  return json::read_record("D3d11ExportWorkerRequest", node, out, kCompositorExportWorkerRequestFields);
}

void write_json(const CompositorExportWorkerRequest& request, json::Writer& w) {
  json::write_record(request, w, kCompositorExportWorkerRequestFields);
}

Result<CompositorExportWorkerRequest> read_compositor_export_worker_request(std::string_view text) {
  // The document nests deeper than ordinary records: keyframes inside
  // effects inside clips inside tracks.
  json::ParseOptions options;
  options.max_depth = 512;
  return json::read_text<CompositorExportWorkerRequest>(text, options);
}

}  // namespace vexlo::nle::export_render
