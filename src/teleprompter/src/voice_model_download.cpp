// Download and installation of a voice model: the package streams over
// HTTPS into a staging folder while its digest is computed, is checked
// against the catalogue, gets its manifest and is then swapped into place
// with the previous model set aside until the new one stands.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "vexlo/core/digest.h"
#include "vexlo/core/io_error.h"
#include "vexlo/models/model_fetch.h"
#include "vexlo/teleprompter/voice_model_store.h"

namespace vexlo::teleprompter {
namespace fs = std::filesystem;

namespace {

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
  int fd = -1;
  bool staged = false;  // the staging folder was created (clean-up owed)
  std::uint64_t count = 0;
  Hasher hasher{DigestKind::Sha256};
  std::optional<VoiceModelStoreError> failure;
};

// Ends the transfer with the store's failure; the transfer loop only needs
// to know that one came.
std::optional<std::string> stop(Transfer& t, VoiceModelStoreError failure) {
  std::string text = failure.message;
  t.failure = std::move(failure);
  return text;
}

// Steps taken once the final reply is known: its declared length, then the
// staging folder and the package file.
std::optional<std::string> on_headers_complete(Transfer& t, const models::ModelReplyHeaders& reply) {
  // A redirect is followed by the client; an error status fails the request
  // (its text comes from the client).
  if (reply.status >= 300) return std::nullopt;
  if (reply.declared_length && *reply.declared_length != t.entry->byteLength)
    return stop(t, plain("Voice model server size mismatch: expected " + std::to_string(t.entry->byteLength) +
                         ", received " + std::to_string(*reply.declared_length)));
  if (t.staged) return std::nullopt;
  if (auto removed = remove_stale_model_path(t.staging); !removed) return stop(t, needs_recovery(removed.error()));
  std::error_code ec;
  t.staged = true;
  fs::create_directories(t.staging, ec);
  if (ec) return stop(t, plain("Create model staging directory: " + io::errno_text(ec.value())));
  const fs::path package = t.staging / kPackageFileName;
  t.fd = ::open(package.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (t.fd < 0) return stop(t, plain("Create model package: " + io::errno_text(errno)));
  return std::nullopt;
}

std::optional<std::string> on_body(Transfer& t, const char* data, std::size_t n) {
  if (n == 0) return std::nullopt;
  // A body without a prepared package file cannot be kept.
  if (t.fd < 0) return stop(t, t.failure ? *t.failure : plain("Read model download: the reply had no usable headers"));
  if (t.count > std::numeric_limits<std::uint64_t>::max() - n) return stop(t, plain("Model download size overflow"));
  t.count += n;
  if (t.count > t.entry->byteLength)
    return stop(t, plain("Teleprompter Voice package exceeded expected size: expected " +
                         std::to_string(t.entry->byteLength) + ", received at least " + std::to_string(t.count)));
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(t.fd, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return stop(t, plain("Write model package: " + io::errno_text(w == 0 ? EIO : errno)));
    done += static_cast<std::size_t>(w);
  }
  t.hasher.update(data, n);
  return std::nullopt;
}

// Steps 5 to 14 of an install: the request and the copy into staging.
StoreStatus fetch_into_staging(Transfer& t, const VoiceModelDownloadOptions& options) {
  models::ModelFetch f;
  f.url = t.entry->sourceUrl;
  if (!options.ca_bundle.empty()) f.ca_bundle = options.ca_bundle;
  f.user_agent = "Vexlo-Teleprompter-Voice/1";
  f.texts = {"Create Voice model downloader: the HTTP client could not start", "Download Voice model: ",
             "Read model download: "};
  f.connect_seconds = options.connect_timeout_s;
  // No limit on the whole transfer: a slow line still finishes. A stalled
  // one fails once nothing has arrived for the inactivity limit.
  f.inactivity_seconds = options.inactivity_timeout_s;
  f.on_headers = [&t](const models::ModelReplyHeaders& reply) { return on_headers_complete(t, reply); };
  f.on_body = [&t](const char* data, std::size_t n) { return on_body(t, data, n); };
  // Once the package file is open, a failure is the body's read.
  f.body_began = [&t] { return t.fd >= 0; };
  auto fetched = models::fetch_model_file(f);
  if (t.failure) return *t.failure;
  if (!fetched) return plain(fetched.error());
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
