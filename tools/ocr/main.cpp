// vexlo-ocr <image> [--models DIR] [--boxes]
// vexlo-ocr --serve [--models DIR]
// Prints the text the OCR engine reads in an image, one line per text block
// in reading order. --boxes adds each block's box and confidence. --serve
// keeps the engine loaded and answers one request a line (serving.h).

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "image_reading.h"
#include "serving.h"
#include "vexlo/ocr/ocr.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: vexlo-ocr <image> [--models DIR] [--boxes]\n       vexlo-ocr --serve [--models DIR]\n");
  return 2;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "vexlo-ocr: %s\n", message.c_str());
  return 1;
}

vexlo::Result<std::shared_ptr<vexlo::ocr::OcrEngine>> load_engine(std::filesystem::path models) {
  if (models.empty()) {
    VX_ASSIGN_OR_RETURN(models, vexlo::ocr::installed_ocr_model_dir());
  }
  return vexlo::ocr::load_ocr_engine_from(models);
}

int serve(const std::filesystem::path& models) {
  // The answers go to a descriptor of their own and standard output to
  // standard error: a line some library prints must not be taken for a
  // part of an answer.
  const int answers = ::dup(STDOUT_FILENO);
  if (answers < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return fail("cannot set the answers apart");
  auto engine = load_engine(models);
  if (!engine.ok()) return fail(engine.error().message);
  return vexlo::ocr_tool::serve(**engine, stdin, answers);
}

}  // namespace

int main(int argc, char** argv) {
  std::string image_path;
  std::filesystem::path models;
  bool boxes = false;
  bool serving = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--models") == 0 && i + 1 < argc) {
      models = argv[++i];
    } else if (std::strcmp(argv[i], "--boxes") == 0) {
      boxes = true;
    } else if (std::strcmp(argv[i], "--serve") == 0) {
      serving = true;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return usage();
    } else if (image_path.empty()) {
      image_path = argv[i];
    } else {
      return usage();
    }
  }
  if (serving) return image_path.empty() && !boxes ? serve(models) : usage();
  if (image_path.empty()) return usage();

  // The picture is read before the models are, so that a file that is no
  // picture fails at once.
  auto bgr = vexlo::ocr_tool::read_picture(image_path);
  if (!bgr.ok()) return fail(bgr.error().message);
  auto engine = load_engine(models);
  if (!engine.ok()) return fail(engine.error().message);
  auto text = vexlo::ocr_tool::picture_text(**engine, *bgr, boxes);
  if (!text.ok()) return fail(text.error().message);
  std::fwrite(text->data(), 1, text->size(), stdout);
  return 0;
}
