/*
 * Runs the program's own asset probe directly on the path and returns its serialized record.
 */
#include "media_probe.h"

#include "vexlo/media_probe/asset_probe.h"

namespace vexlo::test {

std::string media_probe_text(const std::filesystem::path& file) {
  return vexlo::media_probe::serialize_asset_probe(vexlo::media_probe::probe_media_asset(file.string()));
}

}  // namespace vexlo::test
