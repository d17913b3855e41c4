/*
 * Fetches one file over HTTPS with libcurl and hands its headers and body to the caller's
 * callbacks, blocking until the transfer ends. The callbacks share a Transfer through curl's user
 * pointer. As curl lets them report no more than a byte count or an abort, the real reason for a
 * stop is kept in Transfer::failure, and fetch_model_file reads it before curl's own code. Cancels
 * are looked for with each body piece and also from the progress callback.
 */
#include "vexlo/models/model_fetch.h"

#include <curl/curl.h>

#include "vexlo/core/refusal_cause.h"

namespace vexlo::models {
namespace {

// Failures of reaching the server at all, which the person mends by
// checking the connection (a proxy, a name that does not resolve, a
// connection that times out or drops).
bool is_network_failure(CURLcode rc) {
  // An HTTP error status falls to the default, since the server was reached, and so gets no
  // network cause.
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_PROXY: case CURLE_COULDNT_RESOLVE_HOST: case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT: case CURLE_SEND_ERROR: case CURLE_RECV_ERROR: case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: case CURLE_SSL_CONNECT_ERROR:
      return true;
    default:
      return false;
  }
}

// A long because curl_easy_setopt is variadic and reads this option as one; 131072 bytes are 128
// KiB.
constexpr long kReadBlock = 131072;

struct Transfer {
  const ModelFetch* fetch = nullptr;
  CURL* curl = nullptr;
  bool body_began = false;
  ModelFetchStop failure;
};

bool cancel_asked(const Transfer& t) { return t.fetch->cancel_asked(); }

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  t.body_began = true;
  if (cancel_asked(t)) {
    t.failure = model_fetch_cancelled();
    // Returning fewer bytes than were handed over makes curl end the transfer with a write error.
    return 0;
  }
  if (auto stop = t.fetch->on_body(data, n)) {
    t.failure = std::move(stop);
    return 0;
  }
  return n;
}

ModelReplyHeaders reply_headers(CURL* curl) {
  ModelReplyHeaders headers;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &headers.status);
  // curl reports -1 when the reply gave no length; declared_length then stays unset, which differs
  // from a declared 0.
  curl_off_t declared = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  if (declared >= 0) headers.declared_length = static_cast<std::uint64_t>(declared);
  return headers;
}

// Every header line; the empty one ends a reply's headers.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  // The blank line is "\r\n" or a bare "\n". Each reply has its own, so a redirect followed by the
  // file calls on_headers twice, and the callback has to look at the status.
  const bool end = (n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n');
  if (!end) return n;
  if (auto stop = t.fetch->on_headers(reply_headers(t.curl))) {
    t.failure = std::move(stop);
    return 0;
  }
  return n;
}

// Called by the client at least once a second, also while nothing arrives:
// a cancel never waits for data.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero result gives CURLE_ABORTED_BY_CALLBACK with no failure stored; fetch_model_file
  // turns that into the cancelled error.
  return cancel_asked(*static_cast<Transfer*>(user)) ? 1 : 0;
}

struct CurlHandle {
  CURL* curl = curl_easy_init();
  ~CurlHandle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

void set_limits(CURL* c, const ModelFetch& fetch) {
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, fetch.connect_seconds);
  // Zero leaves the whole transfer without a time limit.
  if (fetch.total_seconds > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT, fetch.total_seconds);
  if (fetch.inactivity_seconds > 0) {
    // Speed below 1 byte a second for the whole period counts as stalled. With 30 seconds set, a
    // slow line that keeps delivering goes on, while a silent one ends as a timeout.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, fetch.inactivity_seconds);
  }
}

void set_handlers(CURL* c, Transfer& t) {
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  // curl skips the progress callback unless this is switched off.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
}

}  // namespace

Status fetch_model_file(const ModelFetch& fetch) {
  // Runs once per process, on the first call. A failure is remembered, so later calls fail as well
  // without trying again.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  CurlHandle handle;
  if (!initialised || !handle.curl) return make_error(kModelClientFailed, std::string(fetch.texts.client_failed));
  Transfer t;
  t.fetch = &fetch;
  t.curl = handle.curl;
  char error_text[CURL_ERROR_SIZE] = {0};
  const std::string user_agent(fetch.user_agent);
  CURL* c = handle.curl;
  curl_easy_setopt(c, CURLOPT_URL, fetch.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are held to https too, so a reply cannot move the download to plain HTTP.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Statuses of 400 and above become a curl error, so an error page is not passed on as model
  // data.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  set_limits(c, fetch);
  // Keeps curl's timeouts from using signals, which do not work well in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReadBlock);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  set_handlers(c, t);
  if (fetch.ca_bundle) curl_easy_setopt(c, CURLOPT_CAINFO, fetch.ca_bundle->c_str());
  const CURLcode rc = curl_easy_perform(c);
  // Comes first: after a callback's stop, rc only says that writing failed.
  if (t.failure) return *t.failure;
  if (rc == CURLE_ABORTED_BY_CALLBACK) return model_fetch_cancelled();
  if (rc != CURLE_OK) {
    const std::string text = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(rc));
    // The caller's hook has the last word on which text applies. The package install, for example,
    // ignores the flag and answers by whether its file is open.
    Error error = fetch.body_began(t.body_began)
                      ? make_error(kModelReadFailed, std::string(fetch.texts.read_prefix) + text)
                      : make_error(kModelDownloadFailed, std::string(fetch.texts.download_prefix) + text);
    // The page tells the person to check the connection from this, not
    // from curl's words.
    if (is_network_failure(rc)) error.detail = ErrorDetail::of(NamedCause{std::string(kCauseNetwork)});
    return error;
  }
  return {};
}

}  // namespace vexlo::models
