// The release program must never trust the test keys, the test CA or the
// loopback endpoint; the two keyed test programs carry them, each with its
// own build identity (so one can update to the other). Read from the
// linked programs' bytes, as a release's packaging would ship them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A program's bytes, mapped: the programs are hundreds of MiB with their
// debug information, and reading each into memory would only slow the test.
class Mapped {
 public:
  explicit Mapped(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
      void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        data_ = static_cast<const char*>(p);
        size_ = static_cast<std::size_t>(st.st_size);
      }
    }
    if (fd >= 0) ::close(fd);
  }
  ~Mapped() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
  }
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;
  std::size_t size() const { return size_; }
  bool holds(const std::string& text) const {
    return data_ && ::memmem(data_, size_, text.data(), text.size()) != nullptr;
  }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// The program's bytes with its debug sections decompressed: an optimised
// build may keep a constant only in its debug information (the code builds
// the text from immediates), and the normal build stores that compressed.
// The copy is unlinked once mapped, so only one is ever on the disk.
std::unique_ptr<Mapped> readable(const std::string& program) {
  const char* tmp = std::getenv("VEXLO_TEST_TMP");
  const std::string dir = tmp && *tmp ? tmp : ::testing::TempDir();
  const std::string copy = dir + "/" + program.substr(program.rfind('/') + 1) + ".readable";
  const std::string command = "objcopy --decompress-debug-sections '" + program + "' '" + copy + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  auto mapped = std::make_unique<Mapped>(copy);
  ::unlink(copy.c_str());
  return mapped;
}

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> out;
  std::istringstream in(list);
  for (std::string part; std::getline(in, part, ':');) out.push_back(part);
  return out;
}

// The base64 texts the build settings embed, as CMake made them.
std::string base64(const std::string& bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += table[(v >> s) & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

struct Marker {
  const char* what;
  std::string text;
};

std::vector<Marker> test_markers() {
  const std::string dir = VEXLO_KEYED_DIR;
  // The raw key line (second line of the public-key file) as well as the
  // whole file's base64: a release that decoded its keys differently would
  // still show the key bytes in one of the two forms.
  const auto key_line = [&](const std::string& name) {
    const std::string file = read_all(dir + "/" + name);
    const auto first = file.find('\n');
    return file.substr(first + 1, file.find('\n', first + 1) - first - 1);
  };
  return {{"envelope key", base64(read_all(dir + "/envelope.pub"))},
          {"artifact key", base64(read_all(dir + "/artifact.pub"))},
          {"envelope key line", key_line("envelope.pub")},
          {"artifact key line", key_line("artifact.pub")},
          {"test CA bundle", dir + "/ca.pem"},
          {"loopback endpoint", VEXLO_KEYED_ENDPOINT},
          {"install pause variable", "VEXLO_KEYED_INSTALL_PAUSE_MS"}};
}

TEST(KeyedBuild, ReleaseProgramsCarryNoTestSettings) {
  const auto markers = test_markers();
  for (const std::string& program : split(VEXLO_RELEASE_PROGRAMS)) {
    const auto bytes = readable(program);
    ASSERT_GT(bytes->size(), 1u << 20) << program;
    for (const Marker& m : markers) EXPECT_FALSE(bytes->holds(m.text)) << program << " holds the " << m.what;
  }
}

TEST(KeyedBuild, KeyedProgramsCarryTheTestSettingsAndTheirOwnIdentity) {
  const auto markers = test_markers();
  const std::vector<std::string> programs = split(VEXLO_KEYED_PROGRAMS);
  ASSERT_EQ(programs.size(), 2u);
  const std::string identity[2] = {
      R"("version":"0.5.104","release_sequence":104,"source_commit":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")",
      R"("version":"0.5.105","release_sequence":105,"source_commit":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb")"};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto bytes = readable(programs[i]);
    for (std::size_t m = 0; m < 2; ++m) EXPECT_TRUE(bytes->holds(markers[m].text)) << programs[i] << " lacks the " << markers[m].what;
    EXPECT_TRUE(bytes->holds(markers[4].text)) << programs[i] << " lacks the test CA bundle";
    EXPECT_TRUE(bytes->holds(markers[5].text)) << programs[i] << " lacks the loopback endpoint";
    EXPECT_TRUE(bytes->holds(markers[6].text)) << programs[i] << " lacks the install pause variable";
    EXPECT_TRUE(bytes->holds(identity[i])) << programs[i];
    EXPECT_FALSE(bytes->holds(identity[1 - i])) << programs[i];
  }
}

}  // namespace
