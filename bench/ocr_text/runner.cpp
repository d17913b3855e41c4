// vexlo-ocr-text-bench-runner --models DIR [--alphabet auto|english|cyrillic]
// Loads the engine once, then answers image paths from standard input, one a
// line, with one JSON line each:
//   engine_blocks   the engine's single reading (text, box, confidence)
//   assembled_text  that reading through text assembly alone
//   pipeline_text   the whole pipeline: variants, merging, word corrections,
//                   assembly, alphabet correction
//   engine_ms, pipeline_ms, runs (engine readings the pipeline made)

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "vexlo/ocr/ocr.h"
#include "vexlo/ocr/text/recognition_service.h"

namespace {

using Clock = std::chrono::steady_clock;

// Fractional milliseconds from a monotonic clock, so short readings are not rounded to whole
// numbers and a change of the system time cannot distort them.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Compact dump() escapes newlines inside strings, so one object is always one line. The flush
// matters when standard output is a pipe: it is then block buffered, and a caller waiting for an
// answer before sending the next path would wait forever.
void emit(const nlohmann::json& line) {
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string models, alphabet = "auto";
  // The bound keeps argv[i + 1] valid, so a flag given last without a value is ignored, as are
  // unknown arguments.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--models") == 0) models = argv[++i];
    else if (std::strcmp(argv[i], "--alphabet") == 0) alphabet = argv[++i];
  }
  if (models.empty()) {
    std::fprintf(stderr, "usage: vexlo-ocr-text-bench-runner --models DIR [--alphabet NAME]\n");
    return 2;
  }
  const auto load_start = Clock::now();
  auto engine = vexlo::ocr::load_ocr_engine_from(models);
  if (!engine.ok()) {
    std::fprintf(stderr, "%s\n", engine.error().message.c_str());
    return 1;
  }
  // The first line of output is this load time and not an answer, so a reader must take it off
  // before matching lines to images.
  emit({{"load_ms", ms_since(load_start)}});
  const vexlo::ocr::OcrTextSettings settings{alphabet, true};

  for (std::string path; std::getline(std::cin, path);) {
    // A blank line gets no answer at all, which matters to a caller pairing inputs with outputs by
    // count.
    if (path.empty()) continue;
    nlohmann::json line{{"image", path}};
    const cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
    // imread reports a missing or undecodable file as an empty matrix, so this becomes an answer
    // with an error and the loop goes on.
    if (bgr.empty()) {
      line["error"] = "unreadable image";
      emit(line);
      continue;
    }
    cv::Mat rgba;
    cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
    // cvtColor allocated rgba afresh, so its rows lie back to back and datastart to dataend is
    // exactly cols * rows * 4 bytes: 100 by 50 pixels give 20000.
    vexlo::ocr::OcrRgbaImage image{static_cast<std::uint32_t>(rgba.cols), static_cast<std::uint32_t>(rgba.rows),
                                   std::vector<std::uint8_t>(rgba.datastart, rgba.dataend)};

    auto start = Clock::now();
    auto blocks = vexlo::ocr::run_ocr(**engine, image.view(), vexlo::ocr::BlockOrder::ReadingOrder);
    line["engine_ms"] = ms_since(start);
    if (!blocks.ok()) {
      line["error"] = blocks.error().message;
      emit(line);
      continue;
    }
    nlohmann::json engine_blocks = nlohmann::json::array();
    for (const auto& b : *blocks) {
      engine_blocks.push_back({{"text", b.text}, {"box", {b.x, b.y, b.width, b.height}}, {"confidence", b.confidence}, {"positions", b.positions}, {"space_evidence", b.space_evidence}});
    }
    line["engine_blocks"] = engine_blocks;
    line["assembled_text"] = vexlo::ocr::finish_recognised_text({image, *blocks}, settings);

    unsigned runs = 0;
    // Uses the same engine and block order as the single reading above, so the two results differ
    // only by what the pipeline adds. A reading that fails is counted too.
    const vexlo::ocr::OcrReader counting = [&](const vexlo::ocr::ImageView& view) {
      ++runs;
      return vexlo::ocr::run_ocr(**engine, view, vexlo::ocr::BlockOrder::ReadingOrder);
    };
    start = Clock::now();
    // The image is given up here, so everything else that needs it has to come earlier.
    auto pipeline = vexlo::ocr::run_ocr_variants(counting, std::move(image));
    if (!pipeline.ok()) {
      // The engine's blocks and assembled text are already in the line and go out beside the
      // error.
      line["error"] = pipeline.error().message;
      emit(line);
      continue;
    }
    line["pipeline_text"] = vexlo::ocr::finish_recognised_text(*pipeline, settings);
    // Taken after the text is finished, so this time includes that step, while engine_ms covers
    // the reading alone.
    line["pipeline_ms"] = ms_since(start);
    line["runs"] = runs;
    emit(line);
  }
  return 0;
}
