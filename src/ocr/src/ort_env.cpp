#include "ort_env.h"

#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "text_format.h"
#include "vexlo/ocr/ocr.h"

namespace vexlo::ocr {
namespace {

std::mutex g_env_mutex;
OrtProcessEnv g_env;  // guarded by g_env_mutex; the Env is never destroyed

Status bind_api() {
  static std::once_flag once;
  static const OrtApi* api = nullptr;
  static std::string runtime_version;
  std::call_once(once, [] {
    const OrtApiBase* base = OrtGetApiBase();
    if (base == nullptr) return;
    runtime_version = base->GetVersionString();
    api = base->GetApi(ORT_API_VERSION);
    if (api != nullptr) Ort::InitApi(api);
  });
  if (api == nullptr) {
    return make_ocr_error(OcrErrorKind::General,
                          cat("ONNX Runtime ", runtime_version.empty() ? std::string("(unknown)") : runtime_version,
                              " does not serve API version ", ORT_API_VERSION));
  }
  return ok_status();
}

}  // namespace

Result<OrtProcessEnv> commit_ort_environment(const OcrThreading& threading) {
  VX_TRY(bind_api());
  std::lock_guard lock(g_env_mutex);
  if (g_env.env != nullptr) return g_env;

  if (threading.unbounded) {
    try {
      g_env.env = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "vexlo-ocr");
    } catch (const std::exception& e) {
      return make_ocr_error(OcrErrorKind::General,
                           cat("the ONNX Runtime environment could not be created: ", e.what()));
    }
    g_env.global_pools = false;
    return g_env;
  }

  std::optional<Ort::ThreadingOptions> options;
  try {
    options.emplace();
    options->SetGlobalIntraOpNumThreads(static_cast<int>(threading.intra_threads));
    options->SetGlobalInterOpNumThreads(1);
    // Waiting workers sleep instead of spinning, so an idle engine costs no
    // processor time between recognitions.
    options->SetGlobalSpinControl(0);
  } catch (const std::exception& e) {
    return make_ocr_error(OcrErrorKind::General, e.what());
  }
  // Without a committed environment every session would quietly fall back to
  // pools of its own sized for the whole machine, so a failed commit fails
  // the engine.
  try {
    g_env.env = new Ort::Env(*options, ORT_LOGGING_LEVEL_WARNING, "vexlo-ocr");
  } catch (const std::exception& e) {
    return make_ocr_error(OcrErrorKind::General,
                         cat("the ONNX Runtime environment vexlo-ocr could not be committed: ", e.what()));
  }
  g_env.global_pools = true;
  return g_env;
}

}  // namespace vexlo::ocr
