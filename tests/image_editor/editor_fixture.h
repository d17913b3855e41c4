#pragma once
// Temporary folders and small project packages for the image editor tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vexlo::image_editor::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexlo-editor-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A package whose document has `id`; `extra` goes inside the document.
inline std::string project(const std::string& id, const std::string& extra = "") {
  return R"({"format":"vexlo-editor-project","packageVersion":2,"document":{"id":")" + id + "\"" + extra + "}}";
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A sparse file of `size` zero bytes: large on paper, nothing on disk.
inline void sparse_file(const std::filesystem::path& path, std::uintmax_t size) {
  write_file(path, "");
  std::filesystem::resize_file(path, size);
}

}  // namespace vexlo::image_editor::testing
