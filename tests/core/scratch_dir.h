/*
 * ScratchDir makes a uniquely named directory in its constructor and deletes it with its contents
 * in its destructor; the free functions write, read and list files. Keep the object alive as long
 * as its paths are in use.
 */
#pragma once
// A fresh folder per test under the run's scratch space, removed afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vexlo::testing {

class ScratchDir {
 public:
  ScratchDir() {
    const char* base = std::getenv("VEXLO_TEST_TMP");
    // Unset and empty both fall back to /tmp. mkdtemp needs the six trailing X's and overwrites
    // them in place, so pattern then holds the real name.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/core-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~ScratchDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string read_text(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names in a folder, sorted, for "nothing else was left behind" checks.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vexlo::testing
