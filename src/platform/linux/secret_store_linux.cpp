// Secrets sealed with XChaCha20-Poly1305 under a per-user key file. The key
// file is published by linking a finished temporary file to its name, so two
// processes that make it at once agree on one key and no reader ever sees a
// half-written key.
#include "vexlo/platform/secret_store.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vexlo/core/app_paths.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/core/file_at.h"
#include "vexlo/core/io_error.h"

namespace vexlo::platform {
namespace {

constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

// sodium_init returns 1 when the library is already up, so calling it before every key load is
// harmless; only a negative result is a failure.
Status init_sodium() {
  if (sodium_init() < 0) return make_error(kSecretKeyUnavailable, "libsodium cannot start");
  return {};
}

Error key_error(const std::string& what, const Error& cause) {
  return make_error(kSecretKeyUnavailable, what + ": " + cause.message);
}

// An error from opening the file is passed on unchanged, because load_key must recognise "not
// found" to decide whether to make a key.
Result<std::string> read_key(int dir, const std::string& name) {
  VX_ASSIGN_OR_RETURN(fs::UniqueFd fd, fs::open_read_at(dir, name));
  VX_ASSIGN_OR_RETURN(fs::FileStat st, fs::stat_fd(fd.get()));
  // A key that others may read protects nothing.
  if ((st.mode & 077) != 0 || st.size != kKeyBytes)
    return make_error(kSecretKeyUnavailable, "the key file is not a private " + std::to_string(kKeyBytes) + "-byte file");
  // The size from stat may be out of date by now, so the length actually read is checked again.
  VX_ASSIGN_OR_RETURN(std::string key, fs::read_fd_bounded(fd.get(), kKeyBytes));
  if (key.size() != kKeyBytes) {
    wipe_secret(key);
    return make_error(kSecretKeyUnavailable, "the key file changed while it was read");
  }
  return key;
}

Result<std::string> make_key(int dir, const std::string& name) {
  std::string key(kKeyBytes, '\0');
  randombytes_buf(key.data(), key.size());
  // The process id and a random number keep the temporary names of concurrent starts apart.
  std::string temp = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(randombytes_random());
  auto fd = fs::create_new_at(dir, temp, 0600);
  if (!fd.ok()) {
    wipe_secret(key);
    return key_error("create the key file", fd.error());
  }
  // Each step runs only if the one before succeeded. The bytes are synced before the name is
  // published, since a crash could otherwise leave a short file under the final name, which
  // read_key refuses.
  Status written = fs::write_all(fd->get(), key);
  if (written.ok()) written = fs::sync_fd(fd->get());
  if (written.ok()) written = fd->close();
  if (!written.ok()) {
    (void)fs::unlink_at(dir, temp);
    wipe_secret(key);
    return key_error("write the key file", written.error());
  }
  // Unlike a rename, linkat fails with EEXIST instead of replacing the target. Replacing a key
  // already in use would make everything sealed under it impossible to open.
  int linked = ::linkat(dir, temp.c_str(), dir, name.c_str(), 0);
  // Saved at once, as the unlink below may change errno.
  int link_errno = errno;
  (void)fs::unlink_at(dir, temp);
  if (linked != 0) {
    wipe_secret(key);
    if (link_errno == EEXIST) return read_key(dir, name);  // another process won the race
    return key_error("publish the key file", io::from_errno(link_errno));
  }
  (void)::fsync(dir);
  return key;
}

// protect passes create as true and unprotect passes false: a fresh key could not open existing
// data, so there a missing file is an error.
Result<std::string> load_key(const std::filesystem::path& path, bool create) {
  VX_TRY(init_sodium());
  auto parts = fs::split_parent(path);
  if (!parts.ok()) return key_error("key path", parts.error());
  Result<fs::UniqueFd> dir = create ? fs::create_dirs_and_open(parts->parent) : fs::open_dir(parts->parent);
  if (!dir.ok()) return key_error("open the key folder", dir.error());
  auto key = read_key(dir->get(), parts->name);
  // Only a missing file leads on to make_key. A key with the wrong size or mode is reported and
  // left in place, because a new one would cut the user off from secrets already sealed.
  if (key.ok() || !create || !io::is_not_found(key.error())) {
    if (!key.ok() && key.error().code != kSecretKeyUnavailable) return key_error("read the key file", key.error());
    return key;
  }
  return make_key(dir->get(), parts->name);
}

}  // namespace

// sodium_memzero is used because a plain memset before the string is freed may be optimised away.
void wipe_secret(std::string& bytes) {
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

std::size_t SecretStore::overhead() { return kNonceBytes + kTagBytes; }

Result<SecretStore> SecretStore::for_current_user() {
  auto dir = local_app_data_dir();
  if (!dir.ok()) return make_error(kSecretKeyUnavailable, dir.error().message);
  return SecretStore(*dir / "secret-store.key");
}

// The result is the nonce, the ciphertext and the tag in one string: 10 plain bytes become 24 + 10
// + 16 = 50. The label is authenticated but not stored, so unprotect must be given the same one.
Result<std::string> SecretStore::protect(std::string_view plain, std::string_view label) const {
  VX_ASSIGN_OR_RETURN(std::string key, load_key(key_path_, true));
  std::string blob(kNonceBytes + plain.size() + kTagBytes, '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  // A nonce must not repeat under one key. At 24 bytes, random choice is enough and no counter has
  // to be kept.
  randombytes_buf(out, kNonceBytes);
  unsigned long long sealed = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(out + kNonceBytes, &sealed,
                                             reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                                             reinterpret_cast<const unsigned char*>(label.data()), label.size(),
                                             nullptr, out, reinterpret_cast<const unsigned char*>(key.data()));
  wipe_secret(key);
  blob.resize(kNonceBytes + static_cast<std::size_t>(sealed));
  return blob;
}

Result<std::string> SecretStore::unprotect(std::string_view blob, std::string_view label) const {
  // This check must precede the subtraction below, which would wrap around for a short blob.
  // Exactly 40 bytes is valid and opens to an empty text.
  if (blob.size() < kNonceBytes + kTagBytes) return make_error(kSecretRefused, "the protected data is too short");
  VX_ASSIGN_OR_RETURN(std::string key, load_key(key_path_, false));
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  std::string plain(blob.size() - kNonceBytes - kTagBytes, '\0');
  unsigned long long opened = 0;
  int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
      reinterpret_cast<unsigned char*>(plain.data()), &opened, nullptr, in + kNonceBytes, blob.size() - kNonceBytes,
      reinterpret_cast<const unsigned char*>(label.data()), label.size(), in,
      reinterpret_cast<const unsigned char*>(key.data()));
  wipe_secret(key);
  // A wrong key, a different label and altered bytes all fail the same tag check, so they cannot
  // be told apart here.
  if (rc != 0) {
    wipe_secret(plain);
    return make_error(kSecretRefused, "the protected data does not open with this user's key and label");
  }
  plain.resize(static_cast<std::size_t>(opened));
  return plain;
}

}  // namespace vexlo::platform
