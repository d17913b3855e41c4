#include "vexlo/ocr/ocr_models.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "vexlo/ocr/ocr_dictionary.h"
#include "vexlo/runtime/diagnostics.h"

namespace vexlo::ocr {
namespace {

// The shipped models are 5 and 11 MB; anything far beyond is not a model
// of ours and is refused before it is read.
constexpr std::uint64_t kModelLimit = 256ull << 20;
constexpr std::uint64_t kDictionaryLimit = 4ull << 20;

Error read_failure(const std::filesystem::path& path, const std::string& reason) {
  return make_error(kOcrModelUnreadable, reason + ": " + path.string());
}

Result<std::string> read_bounded(const std::filesystem::path& path, std::uint64_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return read_failure(path, std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return read_failure(path, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return read_failure(path, "not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    return read_failure(path, "larger than the limit of " + std::to_string(limit) + " bytes");
  }
  std::string data;
  data.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (true) {
    if (done == data.size()) {
      // The file may have grown since fstat: read on, up to the limit.
      if (data.size() > limit) return read_failure(path, "larger than the limit of " + std::to_string(limit) + " bytes");
      data.resize(std::min<std::uint64_t>(limit + 1, data.size() + 65536));
      if (done == data.size()) break;
    }
    const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return read_failure(path, std::strerror(errno));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done > limit) return read_failure(path, "larger than the limit of " + std::to_string(limit) + " bytes");
  data.resize(done);
  return data;
}

std::filesystem::path executable_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

}  // namespace

Result<std::filesystem::path> installed_ocr_model_dir() {
  const auto dir = executable_dir();
  if (dir.empty()) return make_error(kOcrModelUnreadable, "failed to get exe directory");
  return dir / "models";
}

bool ocr_models_present(const std::filesystem::path& dir) {
  std::error_code ec;
  for (const char* name : {kDetectionModelFile, kRecognitionModelFile, kDictionaryFile}) {
    if (!std::filesystem::exists(dir / name, ec)) return false;
  }
  return true;
}

Result<std::shared_ptr<OcrEngine>> load_ocr_engine_from(const std::filesystem::path& dir) {
  VX_ASSIGN_OR_RETURN(const std::string detection, read_bounded(dir / kDetectionModelFile, kModelLimit));
  VX_ASSIGN_OR_RETURN(const std::string recognition, read_bounded(dir / kRecognitionModelFile, kModelLimit));
  VX_ASSIGN_OR_RETURN(const std::string dictionary, read_bounded(dir / kDictionaryFile, kDictionaryLimit));
  return create_ocr_engine(detection, recognition, ocr_dictionary_with_space(dictionary));
}

Result<std::shared_ptr<OcrEngine>> SharedOcrEngine::get(const std::filesystem::path& dir) {
  std::lock_guard lock(mutex_);
  if (engine_) return engine_;
  VX_ASSIGN_OR_RETURN(engine_, load_ocr_engine_from(dir));
  return engine_;
}

SharedOcrEngine& shared_ocr_engine() {
  static SharedOcrEngine* shared = new SharedOcrEngine();  // lives as long as the process
  return *shared;
}

void spawn_ocr_prewarm(const std::filesystem::path& dir) {
  try {
    std::thread([dir] {
      // The log knows the thread by its full name; the kernel keeps 15
      // characters of it.
      runtime::begin_diagnosed_thread("vexlo-ocr-prewarm");
      pthread_setname_np(pthread_self(), "vexlo-ocr-prewa");
      (void)shared_ocr_engine().get(dir);
    }).detach();
  } catch (const std::system_error&) {
    // Without the warm-up the first recognition loads the engine itself.
  }
}

}  // namespace vexlo::ocr
