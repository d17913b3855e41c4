#pragma once
// The caption model download: an editor job (kind "caption-model") run by
// the model store's download thread with the caption family's texts: the
// file's size and SHA-1 are checked against the catalogue before the model
// file is replaced in one step.

#include <chrono>
#include <map>
#include <memory>

#include "vexlo/commands/app.h"
#include "vexlo/models/model_download_run.h"
#include "vexlo/nle/captions/model_lease.h"
#include "vexlo/nle/jobs/job_registry.h"
#include "vexlo/nle/packages/caption_model_entry.h"
#include "vexlo/nle/recording_import/caption_model_start.h"

namespace vexlo::nle {

inline constexpr std::string_view kCaptionModelUserAgent = "Vexlo-NLE/1";
inline constexpr long kCaptionModelConnectSeconds = 15;
// No limit on the whole transfer (the largest model takes half an hour on
// a 4 Mbit/s line); a connection that delivers nothing this long fails.
inline constexpr long kCaptionModelInactivitySeconds = 60;

// The caption family's download: the "captions" slot, the request's
// limits and the texts of its failures.
const models::ModelDownloadFamily& caption_model_download_family();

// The store the download start (start_caption_model_download) works on:
// the catalogue, the model folder under the local data folder, the
// per-model leases under update safety and the download thread among the
// editor's job threads. One store serves one start.
class DiskCaptionModelStore final : public CaptionModelStore {
 public:
  DiskCaptionModelStore(const commands::App& app, update_safety::UpdateSafety safety)
      : app_(app), safety_(std::move(safety)) {}
  std::optional<CaptionModelFile> find(std::string_view id) override;
  Result<std::filesystem::path> models_dir() override;
  Result<Reservation> reserve(const CaptionModelFile& model) override;
  Status release(Reservation reservation) override;
  bool verify(const std::filesystem::path& file, const CaptionModelFile& model) override;
  Status start_download(std::shared_ptr<NleJob> job, Reservation& reservation, const CaptionModelFile& model,
                        const std::filesystem::path& dir, const std::filesystem::path& file) override;

 private:
  const commands::App& app_;
  update_safety::UpdateSafety safety_;
  std::map<std::string, CaptionModelLease, std::less<>> leases_;  // by model id, while reserved here
};

}  // namespace vexlo::nle
