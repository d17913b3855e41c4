// vexlo-ocr-bench-runner --models DIR [--repeat N] [IMAGE...]
// Loads the engine once (as the program does at start), then recognises each
// image N times and prints one JSON line per image: the blocks (text, box,
// confidence) and the wall time of every run_ocr call in milliseconds. The
// image is decoded before the clock starts. cpu_ms is the processor time of
// the whole process (all threads) over the same call. Without IMAGE arguments the paths
// come from standard input, one a line, each answered before the next is read,
// so that a driver can interleave other engines under the same machine load.
// private_kb is the memory only the process holds (anonymous, resident or
// swapped) after the load and after each image.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "vexlo/ocr/ocr.h"
#include "vexlo/platform/memory_info.h"

namespace {

// Processor time of the whole process (every thread) in milliseconds.
double process_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Memory only this process holds (RssAnon + VmSwap), in kilobytes.
long private_kb() {
  vexlo::platform::ProcessMemory memory;
  return vexlo::platform::read_process_memory(memory) ? static_cast<long>(memory.private_bytes / 1024) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string models;
  int repeat = 1;
  std::vector<std::string> images;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--models") == 0 && i + 1 < argc) {
      models = argv[++i];
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      images.emplace_back(argv[i]);
    }
  }
  if (models.empty()) {
    std::fprintf(stderr, "usage: vexlo-ocr-bench-runner --models DIR [--repeat N] IMAGE...\n");
    return 2;
  }
  const auto load_start = std::chrono::steady_clock::now();
  auto engine = vexlo::ocr::load_ocr_engine_from(models);
  if (!engine.ok()) {
    std::fprintf(stderr, "%s\n", engine.error().message.c_str());
    return 1;
  }
  const double load_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - load_start).count();
  std::printf("%s\n", nlohmann::json{{"load_ms", load_ms}, {"private_kb", private_kb()}}.dump().c_str());
  const auto recognise = [&](const std::string& path) {
    const cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
    nlohmann::json line{{"image", path}};
    if (bgr.empty()) {
      line["error"] = "unreadable image";
      std::printf("%s\n", line.dump().c_str());
      std::fflush(stdout);
      return;
    }
    const vexlo::ocr::ImageView view{bgr.data, static_cast<std::uint32_t>(bgr.cols),
                                     static_cast<std::uint32_t>(bgr.rows), bgr.step[0],
                                     vexlo::ocr::PixelLayout::Bgr8};
    std::vector<double> times;
    std::vector<double> cpu_times;
    nlohmann::json blocks_json = nlohmann::json::array();
    for (int r = 0; r < repeat; ++r) {
      const double cpu_start = process_cpu_ms();
      const auto start = std::chrono::steady_clock::now();
      auto blocks = vexlo::ocr::run_ocr(**engine, view, vexlo::ocr::BlockOrder::ReadingOrder);
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      cpu_times.push_back(process_cpu_ms() - cpu_start);
      if (!blocks.ok()) {
        line["error"] = blocks.error().message;
        break;
      }
      blocks_json = nlohmann::json::array();
      for (const auto& block : *blocks) {
        blocks_json.push_back({{"text", block.text},
                               {"box", {block.x, block.y, block.width, block.height}},
                               {"confidence", block.confidence}});
      }
    }
    line["blocks"] = blocks_json;
    line["ms"] = times;
    line["cpu_ms"] = cpu_times;
    line["private_kb"] = private_kb();
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
  };
  if (images.empty()) {
    for (std::string path; std::getline(std::cin, path);) {
      if (!path.empty()) recognise(path);
    }
  } else {
    for (const auto& path : images) recognise(path);
  }
  return 0;
}
