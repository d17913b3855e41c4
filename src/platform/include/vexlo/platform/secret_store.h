#pragma once
// Per-user protection of small secrets at rest. A blob protected here can be
// opened only by the same user on the same machine and only with the same
// label (the label binds a blob to the one store that wrote it). Any
// tampering, another key or another label makes `unprotect` fail.
//
// Linux: XChaCha20-Poly1305 (libsodium) with a random 32-byte key kept in a
// file of mode 0600 in the user's local data folder, created on first use;
// the label is the associated data.

#include <filesystem>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::platform {

// Codes of the failures (the message carries the details).
inline constexpr const char* kSecretKeyUnavailable = "SECRET_KEY_UNAVAILABLE";  // key file cannot be read or made
inline constexpr const char* kSecretRefused = "SECRET_REFUSED";                 // blob forged, damaged or foreign

class SecretStore {
 public:
  // The store whose key lives at `key_path` (made on first protect).
  explicit SecretStore(std::filesystem::path key_path) : key_path_(std::move(key_path)) {}
  // The current user's store: "secret-store.key" in the local data folder.
  static Result<SecretStore> for_current_user();

  Result<std::string> protect(std::string_view plain, std::string_view label) const;
  // The output buffer holds the secret: callers wipe it when done.
  Result<std::string> unprotect(std::string_view blob, std::string_view label) const;

  // Bytes that `protect` adds to the plain text.
  static std::size_t overhead();

  const std::filesystem::path& key_path() const { return key_path_; }

 private:
  std::filesystem::path key_path_;
};

// Overwrites the bytes in a way the compiler may not drop.
void wipe_secret(std::string& bytes);

}  // namespace vexlo::platform
