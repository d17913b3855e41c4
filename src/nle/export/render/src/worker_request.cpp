#include "vexlo/nle/export/render/export_worker.h"

namespace vexlo::nle {

Status read_json(const json::Node& node, D3d11ExportWorkerRequest& out) {
  return json::RecordReader("D3d11ExportWorkerRequest")
      .required("document", out.document)
      .required("sequenceId", out.sequenceId)
      .required("videoOutput", out.videoOutput)
      .required("width", out.width)
      .required("height", out.height)
      .required("fps", out.fps)
      .required("quality", out.quality)
      .read(node);
}

Result<D3d11ExportWorkerRequest> read_d3d11_export_worker_request(std::string_view text) {
  // The document nests deeper than ordinary records: keyframes inside
  // effects inside clips inside tracks.
  json::ParseOptions options;
  options.max_depth = 512;
  return json::read_text<D3d11ExportWorkerRequest>(text, options);
}

}  // namespace vexlo::nle
