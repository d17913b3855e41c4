/*
 * Keeps an engine animation with the document serial and timeline scale it was loaded for, which
 * render_lottie_frame compares before reusing it.
 */
#pragma once
#include <rlottie.h>

#include <memory>

#include "vexlo/lottie/document.h"

namespace vexlo::lottie {

struct LottieAnimation::Impl {
  std::unique_ptr<rlottie::Animation> engine;
  std::uint64_t serial = 0;
  std::uint32_t timeline_scale = 1;
  std::uint32_t width = 0, height = 0;
};

}  // namespace vexlo::lottie
