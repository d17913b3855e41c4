#pragma once
// The start of a caption model download: admitted as an editor job, the
// model reserved in the caption model store, then either completed at once
// (a valid model file is already in place) or handed to the download thread,
// which from then on owns the reservation. There is no legacy model location
// to import from on this system.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vexlo/commands/app.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/jobs/job_registry.h"

namespace vexlo::nle {

inline constexpr std::string_view kUnknownCaptionModel = "Unknown caption model";
inline constexpr std::string_view kCaptionModelJobKind = "caption-model";
inline constexpr std::string_view kCaptionModelBackend = "whisper.cpp";

struct CaptionModelFile {
  std::string id;
  std::string file_name;
  std::uint64_t byte_length = 0;
  std::string sha1;
};

// The caption model store as the start needs it: the catalogue, the models
// folder, the per-model reservation and the download thread.
class CaptionModelStore {
 public:
  // The model operation reserved for one model; released by its owner.
  struct Reservation {
    std::string model_id;
  };
  virtual ~CaptionModelStore() = default;
  virtual std::optional<CaptionModelFile> find(std::string_view id) = 0;
  virtual Result<std::filesystem::path> models_dir() = 0;
  // "Caption model is busy" while another operation holds the model.
  virtual Result<Reservation> reserve(const CaptionModelFile& model) = 0;
  virtual Status release(Reservation reservation) = 0;
  virtual bool verify(const std::filesystem::path& file, const CaptionModelFile& model) = 0;
  // Starts the download thread, which takes the reservation over; on a
  // failure to start it the reservation comes back to the caller.
  virtual Status start_download(std::shared_ptr<NleJob> job, Reservation& reservation, const CaptionModelFile& model,
                                const std::filesystem::path& dir, const std::filesystem::path& file) = 0;
};

// What tells one kind of model download from another: its job's kind and
// backend, and the refusal of an id the store does not know.
struct ModelDownloadLabels {
  std::string_view job_kind;
  std::string_view backend;
  std::string_view unknown_text;
};
inline constexpr ModelDownloadLabels kCaptionModelLabels{kCaptionModelJobKind, kCaptionModelBackend,
                                                         kUnknownCaptionModel};

// Returns the job's progress record. When the model is already in place
// and its reservation cannot be given back, the job ends "failed" with the
// release's text, which is also the reply.
Result<NleJobProgress> start_model_download(const commands::App& app, NleState& state, CaptionModelStore& store,
                                            std::string_view model_id, const ModelDownloadLabels& labels);
Result<NleJobProgress> start_caption_model_download(const commands::App& app, NleState& state,
                                                    CaptionModelStore& store, std::string_view model_id);

}  // namespace vexlo::nle
