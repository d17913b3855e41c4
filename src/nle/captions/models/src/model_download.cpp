/*
 * Describes the caption family to the generic model store, which runs the downloads. One part is a
 * fixed set of limits and message texts; the other is a set of callbacks that translate a model id
 * into file facts, a path, a verification or a download source. The callbacks look the id up in
 * the catalogue at each call, so they follow the overrides in force at that moment.
 */
#include "vexlo/nle/captions/model_download.h"

#include <optional>

#include "vexlo/core/digest.h"
#include "vexlo/nle/captions/caption_model_errors.h"
#include "vexlo/nle/captions/model_catalogue.h"

namespace vexlo::nle::captions {
namespace stdfs = std::filesystem;

namespace {

// For an expected size of 100 and 101 bytes received, the text ends "expected 100, received at
// least 101".
std::string exceeded_text(std::uint64_t expected, std::uint64_t received) {
  return "Caption model exceeded expected size: expected " + std::to_string(expected) + ", received at least " +
         std::to_string(received);
}

models::ModelDownloadFamily make_family() {
  models::ModelDownloadFamily f;
  f.slot_kind = "captions";
  f.user_agent = kCaptionModelUserAgent;
  f.fetch_texts = {"Create model downloader: the HTTP client could not start", "Download caption model: ",
                   "Read caption model download: "};
  f.connect_seconds = kCaptionModelConnectSeconds;
  f.inactivity_seconds = kCaptionModelInactivitySeconds;
  f.write_prefix = "Write caption model: ";
  f.flush_prefix = "Flush caption model: ";
  f.exceeded = &exceeded_text;
  f.size_mismatch_prefix = "Caption model size mismatch: ";
  f.checksum_mismatch = "Caption model checksum mismatch";
  f.staged_phases = true;
  return f;
}

}  // namespace

const models::ModelDownloadFamily& caption_model_download_family() {
  // Built once on first use and kept until the program ends, so the address handed to each store
  // stays valid.
  static const models::ModelDownloadFamily family = make_family();
  return family;
}

models::LeasedModelStore caption_model_store(const commands::App& app, update_safety::UpdateSafety safety) {
  models::LeasedStoreFamily family;
  // The store's family holds pointers to the texts and the download description; both have static
  // lifetime and outlive this function.
  family.lease = &kCaptionModelLeaseTexts;
  family.download = &caption_model_download_family();
  family.reserve_code = kCaptionModelReserve;
  family.release_code = kCaptionModelRelease;
  family.not_reserved = "Caption model is not reserved";
  // An unknown id yields nullopt here and in the source callback, dropping the catalogue's error
  // text.
  family.find = [](std::string_view id) -> std::optional<CaptionModelFile> {
    auto row = find_caption_model(id);
    if (!row) return std::nullopt;
    return CaptionModelFile{row->id, caption_model_file_name(*row), row->byte_length, row->sha1};
  };
  // Every model shares one folder.
  family.model_path = [](std::string_view) { return resolve_caption_model_dir(*find_caption_model("tiny")); };
  family.folder_error = [](std::string text) {
    return make_error(kCaptionModelDir, "Resolve caption model directory: " + text);
  };
  // An unknown id counts as not verified, and the file is then not looked at.
  family.verify = [](const stdfs::path& file, std::string_view id) {
    auto row = find_caption_model(id);
    return row && verify_caption_model_file(file, *row);
  };
  family.source = [](std::string_view id) -> std::optional<models::ModelSource> {
    auto row = find_caption_model(id);
    if (!row) return std::nullopt;
    return models::ModelSource{caption_model_url(*row), caption_model_ca_bundle(), row->byte_length, row->sha1,
                               DigestKind::Sha1};
  };
  return models::LeasedModelStore(app, std::move(safety), std::move(family));
}

}  // namespace vexlo::nle::captions
