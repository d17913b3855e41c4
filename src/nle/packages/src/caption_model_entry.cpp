/*
 * Describes one model of the caption catalogue as JSON, together with whether its file is present
 * and intact. An entry counts as downloaded only when the file has the catalogue's exact length
 * and SHA-1, and only then does it carry a path.
 */
#include "vexlo/nle/packages/caption_model_entry.h"

#include <sys/stat.h>

#include "vexlo/core/digest.h"
#include "vexlo/core/json.h"
#include "vexlo/core/text.h"

namespace vexlo::nle {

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
  if (e.path) w.string(*e.path);
  else w.null();
  w.end_object();
  return w.take();
}

bool verify_caption_model_file(const std::filesystem::path& file, const CaptionCatalogueModel& model) {
  struct stat st {};
  // lstat does not follow a link at the final name, so a link is refused even when it leads to a
  // good file.
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Comparing lengths first spares hashing a partial file.
  if (static_cast<std::uint64_t>(st.st_size) != model.byte_length) return false;
  FileDigestOptions options;
  options.kind = DigestKind::Sha1;
  options.limit = model.byte_length;  // a file that grows meanwhile is not the model
  auto digest = digest_file_hex(file, options);
  return digest.ok() && equals_ascii_case_insensitive(*digest, model.sha1) && digest->size() == model.sha1.size();
}

CaptionModelEntry build_caption_model_entry(const CaptionCatalogueModel& model,
                                            const Result<std::filesystem::path>& resolved_file) {
  CaptionModelEntry entry{model.id, model.name, model.description, model.byte_length, model.sha1, false, std::nullopt};
  // An unresolved path is no error here: the entry stays "not downloaded", with a null path.
  if (!resolved_file.ok()) return entry;
  entry.downloaded = verify_caption_model_file(*resolved_file, model);
  if (entry.downloaded) entry.path = resolved_file->string();
  return entry;
}

}  // namespace vexlo::nle
