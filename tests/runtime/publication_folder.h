/*
 * Gives a test its own empty directory, builds paths inside it and reads back what was published
 * there.
 */
#pragma once
// A fresh real folder for publication tests, by its canonical path, with the
// publisher's temporaries counted; removed afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vexlo::testing {

class PublicationFolder {
 public:
  PublicationFolder() {
    // mkdtemp replaces the X's in this buffer, so canonical() below sees the name really created.
    std::string pattern = std::filesystem::temp_directory_path().string() + "/publication-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = std::filesystem::canonical(pattern);
  }
  ~PublicationFolder() {
    std::error_code ec;
    // The error_code overload reports a failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::size_t temporaries() const {
    std::size_t n = 0;
    // Looks at direct children only, not inside subfolders.
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      if (entry.path().filename().string().starts_with(".vexlo-publication-")) ++n;
    return n;
  }

 private:
  std::filesystem::path path_;
};

inline std::string read_published(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vexlo::testing
