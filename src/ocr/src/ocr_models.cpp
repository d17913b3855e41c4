#include "vexlo/ocr/ocr.h"

#include <string>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/thread_group.h"
#include "vexlo/platform/memory_info.h"
#include "vexlo/platform/process_info.h"
#include "vexlo/runtime/diagnostics.h"

namespace vexlo::ocr {
namespace {

// The shipped models are 5 and 11 MB; anything far beyond is not a model
// of ours and is refused before it is read.
constexpr std::uint64_t kModelLimit = 256ull << 20;
constexpr std::uint64_t kDictionaryLimit = 4ull << 20;

// A failure to read a model file says what went wrong in the system's words
// (or the size limit it is over) and carries the file beside the text, for
// the log rather than the screen.
Result<std::string> read_model_file(const std::filesystem::path& path, std::uint64_t limit) {
  auto bytes = fs::read_file_bounded(path, limit);
  if (!bytes.ok()) return make_error(kOcrModelUnreadable, bytes.error().message, OcrModelFile{path.string()});
  return bytes;
}

}  // namespace

Result<std::filesystem::path> installed_ocr_model_dir() {
  const auto exe = platform::executable_path();
  if (!exe) return make_error(kOcrModelUnreadable, "failed to get exe directory");
  return std::filesystem::path(*exe).parent_path() / "models";
}

bool ocr_models_present(const std::filesystem::path& dir) {
  std::error_code ec;
  // A folder or a dangling link under a model's name is no model: the load
  // would only fail later, after the person was told recognition is ready.
  for (const char* name : {kDetectionModelFile, kRecognitionModelFile, kDictionaryFile}) {
    if (!std::filesystem::is_regular_file(dir / name, ec)) return false;
  }
  return true;
}

Result<std::shared_ptr<OcrEngine>> load_ocr_engine_from(const std::filesystem::path& dir) {
  VX_ASSIGN_OR_RETURN(const std::string detection, read_model_file(dir / kDetectionModelFile, kModelLimit));
  VX_ASSIGN_OR_RETURN(const std::string recognition, read_model_file(dir / kRecognitionModelFile, kModelLimit));
  VX_ASSIGN_OR_RETURN(const std::string dictionary, read_model_file(dir / kDictionaryFile, kDictionaryLimit));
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

namespace {
ThreadGroup& prewarm_threads() {
  static ThreadGroup* threads = new ThreadGroup("vexlo-ocr-prewarm");  // joined by end_ocr_prewarm
  return *threads;
}
}  // namespace

void spawn_ocr_prewarm(const std::filesystem::path& dir) {
  // Without the warm-up the first recognition loads the engine itself.
  (void)prewarm_threads().start([dir] {
    // The log knows the thread by its full name; the kernel keeps 15
    // characters of it.
    runtime::begin_diagnosed_thread("vexlo-ocr-prewarm");
    platform::set_current_thread_name("vexlo-ocr-prewarm");
    (void)shared_ocr_engine().get(dir);
    // The model files were read whole and are freed now; this thread's heap
    // would otherwise keep their pages for the rest of the run.
    platform::release_free_heap();
  });
}

void end_ocr_prewarm() { prewarm_threads().close(); }

}  // namespace vexlo::ocr
