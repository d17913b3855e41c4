// vexlo-ocr <image> [--models DIR] [--boxes]
// Prints the text the OCR engine reads in an image, one line per text block
// in reading order. --boxes adds each block's box and confidence.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "vexlo/core/decimal_text.h"
#include "vexlo/ocr/ocr.h"
#include "vexlo/core/json.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: vexlo-ocr <image> [--models DIR] [--boxes]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string image_path;
  std::filesystem::path models;
  bool boxes = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--models") == 0 && i + 1 < argc) {
      models = argv[++i];
    } else if (std::strcmp(argv[i], "--boxes") == 0) {
      boxes = true;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return usage();
    } else if (image_path.empty()) {
      image_path = argv[i];
    } else {
      return usage();
    }
  }
  if (image_path.empty()) return usage();
  if (models.empty()) {
    auto installed = vexlo::ocr::installed_ocr_model_dir();
    if (!installed.ok()) {
      std::fprintf(stderr, "vexlo-ocr: %s\n", installed.error().message.c_str());
      return 1;
    }
    models = *installed;
  }

  cv::Mat bgr;
  try {
    bgr = cv::imread(image_path, cv::IMREAD_COLOR);
  } catch (const cv::Exception& e) {
    std::fprintf(stderr, "vexlo-ocr: cannot read %s: %s\n", image_path.c_str(), e.what());
    return 1;
  }
  if (bgr.empty()) {
    std::fprintf(stderr, "vexlo-ocr: cannot read %s as an image\n", image_path.c_str());
    return 1;
  }

  auto engine = vexlo::ocr::load_ocr_engine_from(models);
  if (!engine.ok()) {
    std::fprintf(stderr, "vexlo-ocr: %s\n", engine.error().message.c_str());
    return 1;
  }
  const vexlo::ocr::ImageView view{bgr.data, static_cast<std::uint32_t>(bgr.cols), static_cast<std::uint32_t>(bgr.rows),
                                   bgr.step[0], vexlo::ocr::PixelLayout::Bgr8};
  auto blocks = vexlo::ocr::run_ocr(**engine, view, vexlo::ocr::BlockOrder::ReadingOrder);
  if (!blocks.ok()) {
    std::fprintf(stderr, "vexlo-ocr: %s\n", blocks.error().message.c_str());
    return 1;
  }
  for (const auto& block : *blocks) {
    if (boxes) {
      using vexlo::json::format_f32;
      std::printf("%s\t[%s %s %s %s] %s\n", block.text.c_str(), format_f32(block.x).c_str(), format_f32(block.y).c_str(),
                  format_f32(block.width).c_str(), format_f32(block.height).c_str(),
                  vexlo::fixed_decimal(block.confidence, 3).c_str());
    } else {
      std::printf("%s\n", block.text.c_str());
    }
  }
  return 0;
}
