// The install of a package: the package streams over HTTPS into a staging
// folder while its digest is computed, is checked against the catalogue,
// gets its manifest and is then swapped into place with the previous model
// set aside until the new one stands.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "vexlo/core/error_text.h"
#include "vexlo/core/io_error.h"
#include "vexlo/models/model_package.h"
#include "vexlo/models/model_verify.h"

namespace vexlo::models {
namespace fs = std::filesystem;

namespace {

Error plain(std::string text) { return package_refused(std::move(text)); }
Error needs_recovery(std::string text) { return package_needs_recovery(std::move(text)); }
Error needs_recovery(const Error& error) { return needs_recovery(text_of_error(error)); }

bool exists_followed(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

std::string sizes(std::string_view prefix, std::uint64_t expected, std::string_view received, std::uint64_t n) {
  return std::string(prefix) + "expected " + std::to_string(expected) + ", " + std::string(received) +
         std::to_string(n);
}

// One transfer: the staging folder is prepared when the final reply's
// headers are complete, and every body piece is counted, written and hashed.
struct Transfer {
  const ModelPackageFamily* family = nullptr;
  const ModelSource* source = nullptr;
  fs::path staging;
  int fd = -1;
  bool staged = false;  // the staging folder was created (clean-up owed)
  std::uint64_t count = 0;
  Hasher hasher{DigestKind::Sha256};
  std::optional<Error> failure;
};

// Ends the transfer with the store's failure, kept in the transfer; the
// transfer loop only needs to know that one came.
ModelFetchStop stop(Transfer& t, Error failure) {
  Error stopped = io::other(failure.message);
  t.failure = std::move(failure);
  return stopped;
}

// Steps taken once the final reply is known: its declared length, then the
// staging folder and the package file.
ModelFetchStop on_headers_complete(Transfer& t, const ModelReplyHeaders& reply) {
  // A redirect is followed by the client; an error status fails the request
  // (its text comes from the client).
  if (reply.status >= 300) return std::nullopt;
  const std::uint64_t expected = t.source->byte_length;
  if (reply.declared_length && *reply.declared_length != expected)
    return stop(t, plain(sizes(t.family->server_size_mismatch_prefix, expected, "received ", *reply.declared_length)));
  if (t.staged) return std::nullopt;
  if (auto removed = remove_stale_model_path(t.staging); !removed) return stop(t, needs_recovery(removed.error()));
  std::error_code ec;
  t.staged = true;
  fs::create_directories(t.staging, ec);
  if (ec) return stop(t, plain("Create model staging directory: " + io::errno_text(ec.value())));
  const fs::path package = t.staging / t.family->package_file;
  t.fd = ::open(package.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (t.fd < 0) return stop(t, plain("Create model package: " + io::errno_text(errno)));
  return std::nullopt;
}

ModelFetchStop on_body(Transfer& t, const char* data, std::size_t n) {
  if (n == 0) return std::nullopt;
  // A body without a prepared package file cannot be kept.
  if (t.fd < 0) return stop(t, t.failure ? *t.failure : plain("Read model download: the reply had no usable headers"));
  if (t.count > std::numeric_limits<std::uint64_t>::max() - n) return stop(t, plain("Model download size overflow"));
  t.count += n;
  const std::uint64_t expected = t.source->byte_length;
  if (t.count > expected) return stop(t, plain(sizes(t.family->exceeded_prefix, expected, "received at least ", t.count)));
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

// The request and the copy into staging, checked.
Status fetch_into_staging(Transfer& t, const PackageTransferLimits& limits) {
  ModelFetch f;
  f.url = t.source->url;
  f.ca_bundle = t.source->ca_bundle;
  f.user_agent = t.family->user_agent;
  f.texts = t.family->fetch_texts;
  f.connect_seconds = limits.connect_seconds;
  // No limit on the whole transfer: a slow line still finishes. A stalled
  // one fails once nothing has arrived for the inactivity limit.
  f.inactivity_seconds = limits.inactivity_seconds;
  f.on_headers = [&t](const ModelReplyHeaders& reply) { return on_headers_complete(t, reply); };
  f.on_body = [&t](const char* data, std::size_t n) { return on_body(t, data, n); };
  // Once the package file is open, a failure is the body's read.
  f.body_began = [&t](bool) { return t.fd >= 0; };
  Status fetched = fetch_model_file(f);
  if (t.failure) return *t.failure;
  if (!fetched.ok()) return plain(text_of_error(fetched.error()));
  if (t.fd < 0) return plain(std::string(t.family->no_body));
  if (::fsync(t.fd) != 0) return plain("Flush model package: " + io::errno_text(errno));
  ::close(t.fd);
  t.fd = -1;
  const std::uint64_t expected = t.source->byte_length;
  if (t.count != expected) return plain(sizes(t.family->size_mismatch_prefix, expected, "received ", t.count));
  if (!digest_matches(t.hasher.finish_hex(), t.source->digest)) return plain(std::string(t.family->checksum_mismatch));
  return {};
}

// The staging folder becomes the model folder; a previous model is set aside
// first and put back when the swap fails.
Status publish(const fs::path& root, const fs::path& staging, std::string_view id,
               const ModelPackageFamily& family) {
  const fs::path model = root / id;
  const fs::path previous = root / (std::string(family.previous_prefix) + std::string(id));
  if (exists_followed(model)) {
    if (auto removed = remove_stale_model_path(previous); !removed) return needs_recovery(removed.error());
    if (::rename(model.c_str(), previous.c_str()) != 0)
      return plain("Stage previous model package: " + io::errno_text(errno));
  }
  if (::rename(staging.c_str(), model.c_str()) == 0) {
    sync_model_folder(root);
    if (auto removed = remove_stale_model_path(previous); !removed) return needs_recovery(removed.error());
    sync_model_folder(root);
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

Status install_model_package(const fs::path& root, std::string_view id, const ModelSource& source,
                             std::string_view manifest_text, const ModelPackageFamily& family,
                             const PackageTransferLimits& limits) {
  Transfer t;
  t.family = &family;
  t.source = &source;
  t.staging = root / (std::string(family.staging_prefix) + std::string(id));
  Status done = fetch_into_staging(t, limits);
  if (t.fd >= 0) ::close(t.fd);
  if (done.ok()) {
    if (auto manifest = write_package_manifest(t.staging, family, manifest_text); !manifest.ok())
      done = plain(text_of_error(manifest.error()));
  }
  if (done.ok()) sync_model_folder(t.staging);
  if (done.ok()) done = publish(root, t.staging, id, family);
  if (done.ok()) return {};
  if (!t.staged) return std::move(done).error();
  Error failure = std::move(done).error();
  if (auto removed = remove_stale_model_path(t.staging); !removed)
    return needs_recovery(failure.message + "; staging cleanup failed: " + text_of_error(removed.error()));
  return failure;
}

}  // namespace vexlo::models
