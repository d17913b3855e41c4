/*
 * Turns a catalogue row and the location of its file into the record shown for that model, and
 * renders the record as JSON. The file is verified against the row while the record is built, so
 * the serializer only prints what was found.
 */
#include "vexlo/nle/captions/caption_model_entry.h"

#include "vexlo/core/json.h"
#include "vexlo/models/model_verify.h"

namespace vexlo::nle::captions {

std::string serialize_caption_model_entry(const CaptionModelEntry& e) {
  json::Writer w;
  w.begin_object();
  w.member("id", e.id);
  w.member("name", e.name);
  w.member("description", e.description);
  w.member("byteLength", e.byte_length);
  w.member("sha1", e.sha1);
  w.member("downloaded", e.downloaded);
  w.key("path");
  // A record without a path still carries the key, with null as its value.
  if (e.path) w.string(*e.path);
  else w.null();
  w.end_object();
  return w.take();
}

bool verify_caption_model_file(const std::filesystem::path& file, const CaptionCatalogueModel& model) {
  return models::verify_model_file(file, {model.byte_length, model.sha1, DigestKind::Sha1, false});
}

CaptionModelEntry build_caption_model_entry(const CaptionCatalogueModel& model,
                                            const Result<std::filesystem::path>& resolved_file) {
  CaptionModelEntry entry{model.id, model.name, model.description, model.byte_length, model.sha1, false, std::nullopt};
  // An unresolved location is reported as "not downloaded" and its error is dropped, so a listing
  // still gets a record.
  if (!resolved_file.ok()) return entry;
  entry.downloaded = verify_caption_model_file(*resolved_file, model);
  if (entry.downloaded) entry.path = resolved_file->string();
  return entry;
}

}  // namespace vexlo::nle::captions
