/*
 * Runs a single HTTPS GET through libcurl and hands the head and the body pieces to the caller's
 * handlers as they arrive. http_get() keeps a Transfer on its stack, which the libcurl callbacks
 * and the loop in perform() share on the calling thread, so it needs no lock. Header lines build
 * up the head, a blank line delivers it, and body bytes are accepted only after that. A stale
 * generation, a long silence or a handler's error stores a fault that stops the transfer and takes
 * precedence over libcurl's own result.
 */
#include "vexlo/updater/update_http.h"

#include <curl/curl.h>

#include <cctype>

#include "vexlo/core/decimal_text.h"
#include "vexlo/updater/build_settings.h"

namespace vexlo::updater {
namespace {

using Clock = std::chrono::steady_clock;

// Points to the settings and handlers of the http_get() caller, which must outlive the call.
struct Transfer {
  const HttpSettings* settings = nullptr;
  const HttpHandlers* handlers = nullptr;
  CURL* curl = nullptr;
  ResponseHead head;
  bool head_seen = false;
  bool bad_header = false;
  Clock::time_point last_activity = Clock::now();
  std::optional<Error> fault;
};

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values other than EOF, hence the cast for bytes above 127.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Returns false in every case, so the callers' "stop_for(...) ? n : 0" yields 0, a count libcurl
// takes as an order to abort. A fault already stored is kept, so the first cause is the one
// reported.
bool stop_for(Transfer& t, const Error& fault) {
  if (!t.fault) t.fault = fault;
  return false;
}

bool stop_for(Transfer& t, UpdateFault fault) { return stop_for(t, update_fault(fault)); }

bool current(Transfer& t) {
  if (!t.handlers->still_current()) return stop_for(t, UpdateFault::StaleGeneration);
  return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  t.last_activity = Clock::now();
  if (line.starts_with("HTTP/")) {
    // A new response (after an interim one) starts its headers afresh.
    t.head = ResponseHead{};
    return n;
  }
  if (trim(line).empty()) {
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    // An interim response ends with a blank line of its own. For a 103 followed by a 200, the
    // first blank line returns here and the handler sees only the head of the 200.
    if (status >= 100 && status < 200) return n;
    t.head.status = status;
    t.head_seen = true;
    if (t.bad_header) return stop_for(t, UpdateFault::Transport) ? n : 0;
    if (!current(t)) return 0;
    if (auto checked = t.handlers->on_head(t.head); !checked) return stop_for(t, checked.error()) ? n : 0;
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  const std::string name = lower(trim(line.substr(0, colon)));
  const std::string_view value = trim(line.substr(colon + 1));
  if (name == "content-encoding") {
    t.head.content_encoding = std::string(value);
  } else if (name == "content-length") {
    auto length = parse_plus_decimal(value);
    // A repeated equal length is accepted: 5 and 5 pass, 5 and 6 set bad_header. The refusal waits
    // for the blank line, where it becomes a Transport fault before on_head is called.
    if (!length || (t.head.content_length && *t.head.content_length != *length)) t.bad_header = true;
    else t.head.content_length = *length;
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.last_activity = Clock::now();
  // The generation is checked before each piece, so a cancelled update gets no further bytes.
  if (!t.head_seen || !current(t)) return 0;
  if (auto taken = t.handlers->on_piece(std::string_view(data, n)); !taken) return stop_for(t, taken.error()) ? n : 0;
  return n;
}

// Called at least once a second, also while nothing arrives.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (!current(t)) return 1;
  // This limits silence, not total time: each header line or body piece restarts the clock, so a
  // slow but steady download can run on. Here a nonzero return aborts, the reverse of the byte
  // counts above.
  if (Clock::now() - t.last_activity > t.settings->piece_limit) return stop_for(t, UpdateFault::Timeout) ? 0 : 1;
  return 0;
}

struct Easy {
  CURL* curl = curl_easy_init();
  ~Easy() {
    if (curl) curl_easy_cleanup(curl);
  }
};

// How often a quiet transfer is looked at: the piece limit and a cancel are
// noticed within this, whatever the timers inside the library.
constexpr int kWatchMilliseconds = 100;

// Runs the transfer, waking at least every kWatchMilliseconds to apply the
// piece limit and the generation fence.
CURLcode perform(Transfer& t, CURL* c) {
  CURLM* multi = curl_multi_init();
  if (!multi) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi, c) != CURLM_OK) {
    curl_multi_cleanup(multi);
    return CURLE_FAILED_INIT;
  }
  CURLcode rc = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      rc = CURLE_RECV_ERROR;
      break;
    }
    // No running transfer means it has ended, well or badly; the result is in its DONE message.
    // CURLE_RECV_ERROR stands if no such message is found.
    if (running == 0) {
      int left = 0;
      rc = CURLE_RECV_ERROR;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) rc = msg->data.result;
      break;
    }
    // These checks come after the end test, so a transfer that completed in this pass is not
    // turned into a late cancel or timeout.
    if (!current(t)) {
      rc = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (Clock::now() - t.last_activity > t.settings->piece_limit) {
      stop_for(t, UpdateFault::Timeout);
      rc = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    if (curl_multi_poll(multi, nullptr, 0, kWatchMilliseconds, nullptr) != CURLM_OK) {
      rc = CURLE_RECV_ERROR;
      break;
    }
  }
  // The easy handle must leave the multi handle before either is cleaned up; Easy's destructor
  // frees it later, when http_get() returns.
  curl_multi_remove_handle(multi, c);
  curl_multi_cleanup(multi);
  return rc;
}

}  // namespace

HttpSettings built_in_http_settings() {
  HttpSettings settings;
  if (!build_settings::kTestCaBundle.empty()) settings.ca_bundle = std::string(build_settings::kTestCaBundle);
  return settings;
}

Result<ResponseHead> http_get(const HttpSettings& settings, const std::string& url, const HttpHandlers& handlers) {
  // A function-local static runs the global setup once, even with concurrent first calls. A
  // failure is remembered, and later calls return Transport too.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  Transfer t;
  t.settings = &settings;
  t.handlers = &handlers;
  if (!current(t)) return *t.fault;
  Easy easy;
  if (!initialised || !easy.curl) return update_fault(UpdateFault::Transport);
  CURL* c = easy.curl;
  t.curl = c;
  if (curl_easy_setopt(c, CURLOPT_URL, url.c_str()) != CURLE_OK) return update_fault(UpdateFault::Transport);
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are not followed, so a 3xx reaches on_head like any other status and the handler has
  // to judge it.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // An empty proxy turns off every proxy, those of the environment too.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  // Body bytes are passed on as sent, still compressed if the server compressed them, which is why
  // check_download_response() refuses encodings other than identity.
  curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_limit.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kFileBlockBytes));
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  if (settings.ca_bundle) curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_bundle->c_str());
  // Restarted here so that setup time does not count; the wait for the connection and the first
  // header does.
  t.last_activity = Clock::now();
  const CURLcode rc = perform(t, c);
  // Checked before rc, because after a callback abort libcurl reports just a general error while
  // t.fault holds the cause.
  if (t.fault) return *t.fault;
  if (rc != CURLE_OK || !t.head_seen) return update_fault(UpdateFault::Transport);
  return t.head;
}

}  // namespace vexlo::updater
