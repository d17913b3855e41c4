#pragma once
// Scratch folders, small file helpers and result checks for the media tests.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "vexlo/core/app_paths.h"
#include "vexlo/core/digest.h"
#include "vexlo/core/result.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_grants.h"

namespace vexlo::media::testing {

class Scratch {
 public:
  Scratch() {
    const char* base = std::getenv("VEXLO_TEST_TMP");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/media-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    // The kernel's name of the folder, so expected paths match canonical ones.
    path_ = std::filesystem::canonical(pattern);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Records `file` in the user's grant store as the presentation editor does
// when it saves one: its binding, so an update holds it as saved.
inline void record_saved_presentation_file(const std::string& file) {
  auto store = resolve_local_media_grants_dir();
  ASSERT_TRUE(store.ok()) << store.error().code;
  auto binding = file_binding(file);
  ASSERT_TRUE(binding.ok());
  ASSERT_TRUE(record_saved_presentation(*store, file, OutputReceipt{file, *binding}).ok());
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file of `size` bytes without writing them (sparse).
inline void make_sized_file(const std::string& path, off_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// The error code of a failed result; empty when it succeeded.
template <class T>
std::string code_of(const Result<T>& r) {
  return r.ok() ? "" : r.error().code;
}
inline std::string code_of(const Status& s) { return s.ok() ? "" : s.error().code; }

// The file at `path` opened and frozen as a source of `kind`.
inline HeldMediaSource held(const std::string& path, MediaKind kind) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  auto facts = read_file_facts(fd);
  return HeldMediaSource{*canonical_path(path), facts->modified, facts->size, fs::UniqueFd(fd), kind};
}

// As a recording into the package leaves it: the package's video clip
// holding `bytes`, granted as the package's own produced media.
inline void grant_package_clip(const std::string& package, const std::string& clip, const std::string& bytes) {
  auto store = resolve_local_media_grants_dir();
  ASSERT_TRUE(store.ok()) << store.error().code;
  ASSERT_TRUE(register_grant_project(*store, package).ok());
  ASSERT_TRUE(grant_produced_media(*store, package, held(clip, MediaKind::Video), sha256_bytes(bytes)).ok());
}

// The user's grant store is held: anyone else's load of it is refused busy.
inline void expect_grant_store_held() {
  auto roaming = roaming_app_data_dir();
  ASSERT_TRUE(roaming.ok());
  auto other = load_media_grant_store((*roaming / std::string(kGrantNamespaceName)).string(), std::chrono::milliseconds(50));
  ASSERT_FALSE(other.ok()) << "the grant store was let go while the holds stand";
  EXPECT_EQ(other.error().code, "MEDIA_GRANT_BUSY");
}

}  // namespace vexlo::media::testing
