#pragma once
// The HTTPS transfer of a model file, the one loop every model download
// runs: https only (and redirects only to https), a cancel asked before
// every piece of the body and at least once a second while nothing arrives,
// the end of each reply's headers and every piece of the body handed to the
// caller as they come.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/digest.h"
#include "vexlo/core/result.h"
#include "vexlo/models/model_errors.h"

namespace vexlo::models {

inline constexpr std::string_view kModelFetchCancelled = "cancelled";
// A download's cancel, asked of the transfer or found later by its job.
inline Error model_fetch_cancelled() { return make_error(kModelCancelled, std::string(kModelFetchCancelled)); }

// A handler's stop of the transfer; none: go on.
using ModelFetchStop = std::optional<Error>;

// A model family's failure texts of the transfer.
struct ModelFetchTexts {
  std::string_view client_failed;     // the HTTP client could not start
  std::string_view download_prefix;   // before the body began
  std::string_view read_prefix;       // once it had
};

// One reply's headers, complete: its status and its declared length.
struct ModelReplyHeaders {
  long status = 0;
  std::optional<std::uint64_t> declared_length;
};

struct ModelFetch {
  std::string url;
  std::optional<std::string> ca_bundle;  // none: the system's
  std::string_view user_agent;
  ModelFetchTexts texts;
  long connect_seconds = 15;
  long total_seconds = 0;       // the whole request; 0: no limit
  long inactivity_seconds = 0;  // nothing received this long; 0: no limit
  // Asked before every piece and while waiting; by default never cancelled.
  std::function<bool()> cancel_asked = [] { return false; };
  // The end of every reply's headers (redirects too); an error ends the
  // transfer with it. By default every reply goes on.
  std::function<ModelFetchStop(const ModelReplyHeaders&)> on_headers = [](const ModelReplyHeaders&) {
    return ModelFetchStop();
  };
  // Each piece of the body as it arrives; an error ends the transfer with it.
  std::function<ModelFetchStop(const char* data, std::size_t size)> on_body;
  // Whether the body counts as begun for the failure's prefix, told whether
  // a first piece arrived; by default exactly then.
  std::function<bool(bool piece_arrived)> body_began = [](bool piece_arrived) { return piece_arrived; };
};

// The file one download fetches and checks.
struct ModelSource {
  std::string url;
  std::optional<std::string> ca_bundle;  // none: the system's
  std::uint64_t byte_length = 0;
  std::string digest;  // hexadecimal
  DigestKind kind = DigestKind::Sha256;
};

// The failures: the handlers' own, "cancelled" (MODEL_CANCELLED), the
// family's client failure (MODEL_CLIENT_FAILED), its download prefix + the
// client's text before the body began (MODEL_DOWNLOAD_FAILED) and its read
// prefix + that text once it had (MODEL_READ_FAILED).
Status fetch_model_file(const ModelFetch& fetch);

}  // namespace vexlo::models
