/*
 * Downloads a model file over HTTPS with libcurl and moves a finished file into place.
 * fetch_model_file hands each received block to the caller's on_body and writes no file itself;
 * install_model_file then replaces the destination and marks the job completed. Both watch the
 * job's cancel state, so a cancel can stop the transfer or still prevent the installation.
 */
#include "vexlo/nle/captions/model_fetch.h"

#include <curl/curl.h>

#include "vexlo/core/durable_write.h"

namespace vexlo::nle {
namespace {

constexpr long kReadBlock = 131072;

struct Transfer {
  const ModelFetch* fetch = nullptr;
  bool body_began = false;
  // Holds the reason when on_body stops the transfer, as curl itself would report just a write
  // error.
  std::optional<std::string> failure;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  t.body_began = true;
  if (model_job_cancel_asked(*t.fetch->job)) {
    t.failure = std::string(kModelFetchCancelled);
    // Returning a count other than n makes curl end the transfer.
    return 0;
  }
  if (auto stop = t.fetch->on_body(data, n)) {
    t.failure = std::move(stop);
    return 0;
  }
  return n;
}

// Called by the client at least once a second, also while nothing arrives:
// a cancel never waits for data.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  return model_job_cancel_asked(*t.fetch->job) ? 1 : 0;
}

struct CurlHandle {
  CURL* curl = curl_easy_init();
  ~CurlHandle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

}  // namespace

// A cancel shows either as the flag or as the cancelling phase. The flag is read first, so the
// progress is visited only when it is not set.
bool model_job_cancel_asked(NleJob& job) {
  if (job.cancel_requested.load()) return true;
  return job.with_progress([](NleJobProgress& p) { return p.phase == kPhaseCancelling; });
}

Result<void, std::string> fetch_model_file(const ModelFetch& fetch) {
  // Runs once per process, and its result is kept: if it fails, each later call fails as well.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  CurlHandle handle;
  if (!initialised || !handle.curl) return std::string("Create model downloader: the HTTP client could not start");
  Transfer t;
  t.fetch = &fetch;
  char error_text[CURL_ERROR_SIZE] = {0};
  const std::string user_agent(fetch.user_agent);
  CURL* c = handle.curl;
  curl_easy_setopt(c, CURLOPT_URL, fetch.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Turns HTTP statuses from 400 up into errors, so an error page is not passed on as model data.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, fetch.connect_seconds);
  // Without this option curl sets no limit on the whole transfer.
  if (fetch.total_seconds > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT, fetch.total_seconds);
  if (fetch.inactivity_seconds > 0) {
    // The transfer ends when it stays below 1 byte per second for inactivity_seconds, so a slow
    // download that keeps moving goes on.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, fetch.inactivity_seconds);
  }
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReadBlock);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // curl calls the progress function only when this is 0, and cancelling during a stall depends on
  // it.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  if (fetch.ca_bundle) curl_easy_setopt(c, CURLOPT_CAINFO, fetch.ca_bundle->c_str());
  const CURLcode rc = curl_easy_perform(c);
  // Must come before the curl codes are looked at, or the reason stored by on_body would be lost
  // behind a general write error.
  if (t.failure) return *t.failure;
  if (rc == CURLE_ABORTED_BY_CALLBACK) return std::string(kModelFetchCancelled);
  if (rc != CURLE_OK) {
    // curl may leave the buffer empty, and the general text for the code is used then.
    const std::string text = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(rc));
    const std::string subject(fetch.subject);
    return (t.body_began ? "Read " + subject + " download: " : "Download " + subject + ": ") + text;
  }
  return {};
}

Result<void, std::string> install_model_file(NleJob& job, const std::filesystem::path& partial,
                                             const std::filesystem::path& destination) {
  // The cancel check, the replacement and the completed state belong in one with_progress call.
  // The phase is read from p directly, because model_job_cancel_asked would enter with_progress
  // again.
  return job.with_progress([&](NleJobProgress& p) -> Result<void, std::string> {
    if (job.cancel_requested.load() || p.phase == kPhaseCancelling) return std::string(kModelFetchCancelled);
    // A failed replacement returns before p is changed, so the job is not shown as completed.
    if (auto replaced = publish_replace_file(partial, destination); !replaced.ok()) return replaced.error().message;
    p.phase = std::string(kPhaseCompleted);
    p.completed = p.total;
    p.output_path = destination.string();
    p.cancellable = false;
    p.error.reset();
    return {};
  });
}

}  // namespace vexlo::nle
