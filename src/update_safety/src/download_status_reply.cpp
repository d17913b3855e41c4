/*
 * Writes a download status as one JSON object with a fixed set and order of keys.
 */
#include "vexlo/update_safety/download_status_reply.h"

#include "vexlo/core/json.h"

namespace vexlo::update_safety {
// An absent optional is written as null and its key kept, so a reader can tell an unknown
// totalBytes from a total of 0.
std::string serialize_download_status(DownloadStatusRecord status) {
  json::Writer w;
  w.begin_object();
  w.member("state", status.state);
  w.member("generation", status.generation);
  w.key("version");
  if (status.version) w.string(*status.version);
  else w.null();
  w.key("bytes");
  if (status.bytes) w.unsigned_integer(*status.bytes);
  else w.null();
  w.member("installationAllowed", status.installation_allowed);
  w.member("receivedBytes", status.received_bytes);
  w.key("totalBytes");
  if (status.total_bytes) w.unsigned_integer(*status.total_bytes);
  else w.null();
  w.end_object();
  return w.take();
}

}  // namespace vexlo::update_safety
