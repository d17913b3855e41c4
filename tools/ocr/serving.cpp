#include "serving.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "image_reading.h"
#include "vexlo/core/file_at.h"

namespace vexlo::ocr_tool {
namespace {

inline constexpr const char* kBadRequest = "OCR_TOOL_BAD_REQUEST";

// A request names one file: a line longer than any path is no request, and
// only this much of it is kept.
inline constexpr std::size_t kLongestRequest = 16384;

Result<std::string> answer(const ocr::OcrEngine& engine, std::string_view request) {
  if (request.size() > kLongestRequest)
    return make_error(kBadRequest, "a request is at most " + std::to_string(kLongestRequest) + " bytes");
  const std::size_t space = request.find(' ');
  const std::string_view kind = request.substr(0, space);
  if (space == std::string_view::npos || space + 1 == request.size() || (kind != "text" && kind != "boxes")) {
    return make_error(kBadRequest, "a request is \"text PATH\" or \"boxes PATH\", not \"" + std::string(request) + "\"");
  }
  VX_ASSIGN_OR_RETURN(const cv::Mat bgr, read_picture(std::string(request.substr(space + 1))));
  return picture_text(engine, bgr, kind == "boxes");
}

// One line of input without its line feed, cut one byte past the longest
// request; nothing at the end of the input.
std::optional<std::string> next_line(std::FILE* in) {
  std::string line;
  for (int c; (c = std::fgetc(in)) != EOF;) {
    if (c == '\n') return line;
    if (line.size() <= kLongestRequest) line += static_cast<char>(c);
  }
  if (line.empty()) return std::nullopt;
  return line;
}

}  // namespace

int serve(const ocr::OcrEngine& engine, std::FILE* requests, int answers) {
  while (const std::optional<std::string> request = next_line(requests)) {
    const Result<std::string> text = answer(engine, *request);
    const std::string& body = text.ok() ? *text : text.error().message;
    if (!fs::write_all(answers, (text.ok() ? "ok " : "error ") + std::to_string(body.size()) + "\n" + body).ok()) return 1;
  }
  return 0;
}

}  // namespace vexlo::ocr_tool
