#include "vexlo/nle/export/render/export_worker.h"

namespace vexlo::nle::export_render {

using vexlo::nle::captions::read_json;
using vexlo::nle::read_json;

Status read_json(const json::Node& node, D3d11ExportWorkerRequest& out) {
  return json::read_record("D3d11ExportWorkerRequest", node, out, kD3d11ExportWorkerRequestFields);
}

void write_json(const D3d11ExportWorkerRequest& request, json::Writer& w) {
  json::write_record(request, w, kD3d11ExportWorkerRequestFields);
}

Result<D3d11ExportWorkerRequest> read_d3d11_export_worker_request(std::string_view text) {
  // The document nests deeper than ordinary records: keyframes inside
  // effects inside clips inside tracks.
  json::ParseOptions options;
  options.max_depth = 512;
  return json::read_text<D3d11ExportWorkerRequest>(text, options);
}

}  // namespace vexlo::nle::export_render
