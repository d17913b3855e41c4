// Download and installation of a voice model: the package streams over
// HTTPS into a staging folder while its digest is computed, is checked
// against the catalogue, gets its manifest and is then swapped into place
// with the previous model set aside until the new one stands.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "vexlo/core/digest.h"
#include "vexlo/core/io_error.h"
#include "vexlo/teleprompter/voice_model_store.h"

namespace vexlo::teleprompter {
namespace fs = std::filesystem;

namespace {

constexpr long kCopyBuffer = 131072;

VoiceModelStoreError plain(std::string text) { return {std::move(text), false}; }
VoiceModelStoreError needs_recovery(std::string text) { return {std::move(text), true}; }

void sync_folder(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

bool exists_followed(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// One transfer: the staging folder is prepared when the final reply's
// headers are complete, and every body piece is counted, written and hashed.
struct Transfer {
  const VoiceModelCatalogEntry* entry = nullptr;
  fs::path staging;
  CURL* curl = nullptr;
  int fd = -1;
  bool staged = false;  // the staging folder was created (clean-up owed)
  std::uint64_t count = 0;
  Hasher hasher{DigestKind::Sha256};
  std::optional<VoiceModelStoreError> failure;
};

// Steps taken once the final reply is known: its declared length, then the
// staging folder and the package file.
bool on_headers_complete(Transfer& t) {
  long code = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
  // A redirect is followed by the client; an error status fails the request
  // (its text comes from the client).
  if ((code >= 300 && code < 400) || code >= 400) return true;
  curl_off_t declared = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  if (declared >= 0 && static_cast<std::uint64_t>(declared) != t.entry->byteLength) {
    t.failure = plain("Voice model server size mismatch: expected " + std::to_string(t.entry->byteLength) +
                      ", received " + std::to_string(declared));
    return false;
  }
  if (t.staged) return true;
  if (auto removed = remove_stale_model_path(t.staging); !removed) {
    t.failure = needs_recovery(removed.error());
    return false;
  }
  std::error_code ec;
  t.staged = true;
  fs::create_directories(t.staging, ec);
  if (ec) {
    t.failure = plain("Create model staging directory: " + io::errno_text(ec.value()));
    return false;
  }
  const fs::path package = t.staging / kPackageFileName;
  t.fd = ::open(package.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (t.fd < 0) {
    t.failure = plain("Create model package: " + io::errno_text(errno));
    return false;
  }
  return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (n == 2 && data[0] == '\r' && data[1] == '\n') return on_headers_complete(t) ? n : 0;
  if (n == 1 && data[0] == '\n') return on_headers_complete(t) ? n : 0;
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (n == 0) return 0;
  if (t.fd < 0) {
    // A body without a prepared package file cannot be kept.
    if (!t.failure) t.failure = plain("Read model download: the reply had no usable headers");
    return 0;
  }
  if (t.count > std::numeric_limits<std::uint64_t>::max() - n) {
    t.failure = plain("Model download size overflow");
    return 0;
  }
  t.count += n;
  if (t.count > t.entry->byteLength) {
    t.failure = plain("Teleprompter Voice package exceeded expected size: expected " +
                      std::to_string(t.entry->byteLength) + ", received at least " + std::to_string(t.count));
    return 0;
  }
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(t.fd, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      t.failure = plain("Write model package: " + io::errno_text(w == 0 ? EIO : errno));
      return 0;
    }
    done += static_cast<std::size_t>(w);
  }
  t.hasher.update(data, n);
  return n;
}

struct CurlHandle {
  CURL* curl = curl_easy_init();
  ~CurlHandle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

// Steps 5 to 14 of an install: the request and the copy into staging.
StoreStatus fetch_into_staging(Transfer& t, const VoiceModelDownloadOptions& options) {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  CurlHandle handle;
  if (!initialised || !handle.curl) return plain("Create Voice model downloader: the HTTP client could not start");
  t.curl = handle.curl;
  char error_text[CURL_ERROR_SIZE] = {0};
  CURL* c = handle.curl;
  curl_easy_setopt(c, CURLOPT_URL, t.entry->sourceUrl.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Vexlo-Teleprompter-Voice/1");
  // https only, and redirects only to https.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_s);
  // No limit on the whole transfer: a slow line still finishes. A stalled
  // one fails once nothing has arrived for the inactivity limit.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.inactivity_timeout_s);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kCopyBuffer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (!options.ca_bundle.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_bundle.c_str());
  const CURLcode rc = curl_easy_perform(c);
  t.curl = nullptr;
  if (t.failure) return *t.failure;
  if (rc != CURLE_OK) {
    std::string text = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(rc));
    // Once the body had begun, the failure is the body's read.
    return plain((t.fd >= 0 ? "Read model download: " : "Download Voice model: ") + text);
  }
  if (t.fd < 0) return plain("Download Voice model: the reply had no body");
  if (::fsync(t.fd) != 0) return plain("Flush model package: " + io::errno_text(errno));
  ::close(t.fd);
  t.fd = -1;
  if (t.count != t.entry->byteLength)
    return plain("Teleprompter Voice package size mismatch: expected " + std::to_string(t.entry->byteLength) +
                 ", received " + std::to_string(t.count));
  if (!digest_matches(t.hasher.finish_hex(), t.entry->sha256)) return plain("Teleprompter Voice package checksum mismatch");
  return {};
}

// The staging folder becomes the model folder; a previous model is set aside
// first and put back when the swap fails.
StoreStatus publish(const fs::path& root, const fs::path& staging, const VoiceModelCatalogEntry& entry) {
  const fs::path model = root / entry.id;
  const fs::path previous = root / (".deleting-" + entry.id);
  if (exists_followed(model)) {
    if (auto removed = remove_stale_model_path(previous); !removed) return needs_recovery(removed.error());
    if (::rename(model.c_str(), previous.c_str()) != 0)
      return plain("Stage previous model package: " + io::errno_text(errno));
  }
  if (::rename(staging.c_str(), model.c_str()) == 0) {
    sync_folder(root);
    if (auto removed = remove_stale_model_path(previous); !removed) return needs_recovery(removed.error());
    sync_folder(root);
    return {};
  }
  const int err = errno;
  if (exists_followed(previous) && !exists_followed(model)) {
    if (::rename(previous.c_str(), model.c_str()) != 0)
      return needs_recovery("Publish model package: " + io::errno_text(err) +
                            "; restore previous package failed: " + io::errno_text(errno));
  }
  return plain("Publish model package: " + io::errno_text(err));
}

}  // namespace

StoreResult<TeleprompterVoiceModelStatus> download_voice_model_package(const VoiceModelStore& store,
                                                                        std::string_view id,
                                                                        const VoiceModelDownloadOptions& options) {
  VX_ASSIGN_OR_RETURN(const VoiceModelCatalogEntry* entry, find_voice_model(store, id));
  VX_ASSIGN_OR_RETURN(VoiceModelRootGuard guard, try_lock_voice_model_root(store));
  VX_TRY(restore_interrupted_model_updates(store));
  const fs::path& root = store.resolved_root;

  TeleprompterVoiceModelStatus status = voice_model_status(root, *entry);
  if (status.packageVerified) {
    auto digest = hash_model_package_file(root / entry->id / kPackageFileName);
    if (!digest) return plain(digest.error().message);
    if (digest_matches(*digest, entry->sha256)) return status;
  }

  Transfer t;
  t.entry = entry;
  t.staging = root / (".installing-" + entry->id);
  StoreStatus done = fetch_into_staging(t, options);
  if (t.fd >= 0) ::close(t.fd);
  if (done.ok()) {
    if (auto manifest = write_install_manifest(t.staging, *entry); !manifest) done = plain(manifest.error());
  }
  if (done.ok()) sync_folder(t.staging);
  if (done.ok()) done = publish(root, t.staging, *entry);
  if (done.ok()) return voice_model_status(root, *entry);
  if (!t.staged) return std::move(done).error();
  VoiceModelStoreError failure = std::move(done).error();
  if (auto removed = remove_stale_model_path(t.staging); !removed)
    return needs_recovery(failure.message + "; staging cleanup failed: " + removed.error());
  return failure;
}

}  // namespace vexlo::teleprompter
