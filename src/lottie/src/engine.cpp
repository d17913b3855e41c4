// rlottie needs no start of its own; the one-time step turns its model cache
// off, since documents of ours share keys across slot changes and a cached
// model would draw the old texts and colours.
#include "vexlo/lottie/engine.h"

#include <rlottie.h>

#include <mutex>

namespace vexlo::lottie {

Status ensure_lottie_engine() {
  static std::once_flag once;
  std::call_once(once, [] { rlottie::configureModelCacheSize(0); });
  return {};
}

std::string lottie_engine_version() { return "rlottie 0.1.0+vexlo-text/1"; }

}  // namespace vexlo::lottie
