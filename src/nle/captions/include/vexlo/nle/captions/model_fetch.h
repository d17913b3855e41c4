#pragma once
// The HTTPS transfer of a model file for a download job: https only (and
// redirects only to https), the job's cancel read before every piece of the
// body and at least once a second while nothing arrives, every piece handed
// to the caller as it comes.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/nle/jobs/job_record.h"

namespace vexlo::nle {

inline constexpr std::string_view kModelFetchCancelled = "cancelled";

// The job's cancel flag is set or its phase is "cancelling".
bool model_job_cancel_asked(NleJob& job);

struct ModelFetch {
  std::string url;
  std::optional<std::string> ca_bundle;  // none: the system's
  std::string_view user_agent;
  std::string_view subject;  // "caption model": names the failures
  long connect_seconds = 15;
  long total_seconds = 0;       // the whole request; 0: no limit
  long inactivity_seconds = 0;  // nothing received this long; 0: no limit
  NleJob* job = nullptr;
  // Each piece of the body as it arrives; a text ends the transfer with it.
  std::function<std::optional<std::string>(const char* data, std::size_t size)> on_body;
};

// The failure texts: the body handler's own, "cancelled", "Create model
// downloader: …", "Download <subject>: …" before the body began and "Read
// <subject> download: …" once it had.
Result<void, std::string> fetch_model_file(const ModelFetch& fetch);

// Moves the checked download over the model file and marks the job
// completed, both under the job's lock, after a last look at its cancel: a
// cancel either prevents the replacement or finds the job completed.
// "cancelled", or the replacement's failure text.
Result<void, std::string> install_model_file(NleJob& job, const std::filesystem::path& partial,
                                             const std::filesystem::path& destination);

}  // namespace vexlo::nle
