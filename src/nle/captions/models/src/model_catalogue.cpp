/*
 * Holds the built-in table of caption models and derives everything else from a row: file name,
 * download address, place on disk, state and recovery from a legacy folder. Overrides are looked
 * up anew whenever rows, the address or the CA bundle are asked for. Recovery works under a lease:
 * the legacy copy goes into a partial file, is verified there, replaces the model and is then
 * recorded by a marker file beside it. That marker stops later recoveries, whether or not the
 * model file still exists.
 */
#include "vexlo/nle/captions/model_catalogue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vexlo/core/app_paths.h"
#include "vexlo/core/durable_write.h"
#include "vexlo/core/error_text.h"
#include "vexlo/core/file_at.h"
#include "vexlo/core/io_error.h"
#include "vexlo/nle/captions/caption_model_errors.h"
#include "vexlo/nle/captions/model_lease.h"
#include "vexlo/nle/captions/model_overrides.h"

#ifndef VEXLO_CAPTION_MODEL_BASE_URL
// This default applies only when the build defines no base of its own. A base must end with a
// slash, because the rest of the address is appended directly.
#define VEXLO_CAPTION_MODEL_BASE_URL "https://huggingface.co/ggerganov/whisper.cpp/"
#endif

namespace vexlo::nle::captions {
namespace stdfs = std::filesystem;

namespace {

// The published SHA-1 digests of the whisper.cpp conversions.
std::vector<CaptionCatalogueModel> built_in_rows() {
  return {
      {"tiny", "Быстрая", "78 МБ · быстрый черновик", "bd577a113a864445d4c299885e0cb97d4ba92b5f", 77691713},
      {"base", "Base", "148 МБ · совместимость со старыми заданиями", "465707469ff3a37a2b9b8d8f89f2f99de7299dac",
       147951465},
      {"small", "Сбалансированная", "488 МБ · обычная транскрибация", "55356645c2b361a969dfd0ef2c5a50d530afd8d5",
       487601967},
      {"large-v3-turbo-q8_0", "Более точная", "874 МБ · Large-v3 Turbo Q8_0", "01bf15bedffe9f39d65c1b6ff9b687ea91f59e0e",
       874188075},
  };
}

constexpr std::size_t kCopyBlock = 131072;


// A legacy copy that could not be brought over, for the system's reason.
Error recovery_error(const Error& cause) {
  return make_error(kCaptionModelRecovery, caption_model_recovery_message(text_of_error(cause)));
}

// Copies at most `limit` bytes of `from` into `to`.
Status copy_bounded(int from, int to, std::uint64_t limit) {
  std::string buffer(kCopyBlock, '\0');
  std::uint64_t copied = 0;
  // With a limit of 131073, the first pass asks for 131072 bytes and the second for 1. A short
  // read only advances the count by what arrived.
  while (copied < limit) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBlock, limit - copied));
    const ssize_t n = ::read(from, buffer.data(), want);
    // A read interrupted by a signal has transferred nothing, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return io::from_errno(errno);
    // A source that ends before the limit still counts as success here; the caller finds a short
    // copy when it verifies the partial file.
    if (n == 0) break;
    VX_TRY(fs::write_all(to, buffer.data(), static_cast<std::size_t>(n)));
    copied += static_cast<std::uint64_t>(n);
  }
  return {};
}

}  // namespace

std::vector<CaptionCatalogueModel> caption_model_catalogue() {
  std::vector<CaptionCatalogueModel> rows = built_in_rows();
  if (auto overrides = caption_model_overrides()) {
    // Overrides are matched by id and change only size and digest. An override for an id outside
    // the table has no effect, so no rows can be added this way.
    for (auto& row : rows) {
      auto it = overrides->rows.find(row.id);
      if (it == overrides->rows.end()) continue;
      row.byte_length = it->second.byte_length;
      row.sha1 = it->second.sha1;
    }
  }
  return rows;
}

// Searches the table with overrides applied, so the row found has the same size and digest as the
// listing shows. The id must match exactly.
Result<CaptionCatalogueModel> find_caption_model(std::string_view id) {
  for (auto& row : caption_model_catalogue())
    if (row.id == id) return row;
  return make_error(kCaptionModelUnknown, std::string(kUnknownCaptionModelText));
}

// The id "tiny" gives "ggml-tiny.bin". The same name is used on disk, in the legacy folder and at
// the end of the download address.
std::string caption_model_file_name(const CaptionCatalogueModel& row) { return "ggml-" + row.id + ".bin"; }

std::string caption_model_url(const CaptionCatalogueModel& row) {
  std::string base = VEXLO_CAPTION_MODEL_BASE_URL;
  if (auto overrides = caption_model_overrides(); overrides && overrides->base_url) base = *overrides->base_url;
  return base + "resolve/main/" + caption_model_file_name(row);
}

std::optional<std::string> caption_model_ca_bundle() {
  auto overrides = caption_model_overrides();
  return overrides ? overrides->ca_bundle : std::nullopt;
}

// A path converts from a text: the refusal is built as an error.
Result<stdfs::path> resolve_caption_model_dir(const CaptionCatalogueModel& row) {
  auto data = local_app_data_dir();
  if (!data.ok()) return make_error(kCaptionModelDir, "Resolve caption model directory: " + data.error().message);
  // Despite the function's name, the result is the model file itself: for "tiny" it is
  // models/whisper/ggml-tiny.bin under the local data folder.
  return *data / "models" / "whisper" / caption_model_file_name(row);
}

stdfs::path caption_model_marker_path(const stdfs::path& model_path) {
  stdfs::path marker = model_path;
  // Only the last extension is replaced, so ggml-tiny.bin gets the marker
  // ggml-tiny.legacy-imported in the same folder, one for each model.
  marker.replace_extension("legacy-imported");
  return marker;
}

CaptionModelEntry caption_model_status(const CaptionCatalogueModel& row) {
  return build_caption_model_entry(row, resolve_caption_model_dir(row));
}

bool legacy_caption_model_available(const stdfs::path& model_path, const stdfs::path& legacy_dir,
                                    const CaptionCatalogueModel& row) {
  struct stat st {};
  // The marker counts by its name alone: lstat does not follow links, so even a dangling link
  // there rules recovery out.
  if (::lstat(caption_model_marker_path(model_path).c_str(), &st) == 0) return false;
  return verify_caption_model_file(legacy_dir / caption_model_file_name(row), row);
}

std::string caption_model_recovery_message(std::string_view os_error) {
  return "Recover caption model: " + std::string(os_error);
}

Status import_legacy_caption_model(CaptionModelLease& lease, const stdfs::path& legacy_dir,
                                   const CaptionCatalogueModel& row) {
  const stdfs::path& model = lease.destination();
  struct stat st {};
  // The checks made before the lease was held are repeated under it, since the marker or the model
  // may have appeared meanwhile. Having nothing to import is success.
  if (::lstat(caption_model_marker_path(model).c_str(), &st) == 0) return {};
  if (verify_caption_model_file(model, row)) return {};
  const stdfs::path legacy = legacy_dir / caption_model_file_name(row);
  if (!verify_caption_model_file(legacy, row)) return {};
  VX_ASSIGN_OR_RETURN(CaptionModelPartial partial, create_caption_model_partial(lease));
  {
    fs::UniqueFd source(::open(legacy.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.valid()) return recovery_error(io::from_errno(errno));
    // One byte beyond the expected size is allowed, so a source that is too long leaves a copy of
    // the wrong length instead of one cut to the right size.
    if (Status copied = copy_bounded(source.get(), partial.file.get(), row.byte_length + 1); !copied.ok())
      return recovery_error(copied.error());
  }
  // The contents are flushed before the rename step, so that the model's name does not come to
  // stand for data still waiting to be written.
  if (::fsync(partial.file.get()) != 0) return recovery_error(io::from_errno(errno));
  partial.file.reset();
  // The copy is verified as well as the source, because the legacy file could have changed between
  // its check and the copying.
  if (!verify_caption_model_file(partial.path, row))
    return make_error(kCaptionModelRecovery, "Recovered caption model checksum mismatch");
  // A failure here returns before the marker is written, so a later attempt can still recover the
  // model.
  VX_TRY(publish_replace_file(partial.path, model));
  return mark_legacy_caption_import(model);
}

Status mark_legacy_caption_import(const stdfs::path& model_path) {
  const stdfs::path marker = caption_model_marker_path(model_path);
  // O_EXCL makes creation the test for existence: a marker that is already there gives EEXIST,
  // which counts as done, so repeated calls are harmless.
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return {};
    return make_error(kCaptionModelMarker, "Save caption recovery state: " + io::errno_text(errno));
  }
  fs::UniqueFd file(fd);
  if (::fsync(file.get()) != 0) return make_error(kCaptionModelMarker, io::errno_text(errno));
  // The marker's name must survive a power loss too, or a deleted model
  // could come back from the legacy folder.
  fs::UniqueFd folder(::open(model_path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Flushing the folder is best effort: the marker already exists, so a failure here is not
  // reported.
  if (folder.valid()) (void)::fsync(folder.get());
  return {};
}

}  // namespace vexlo::nle::captions
