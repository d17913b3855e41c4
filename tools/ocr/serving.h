#pragma once
// vexlo-ocr --serve: one process that keeps the engine loaded and reads many
// images, for a caller that would otherwise start a process, and load the
// models again, for every read.
//
// A request is one line on standard input: "text PATH" or "boxes PATH" (the
// rest of the line after the first space is the path). Each is answered on
// standard output, in the order asked, by a header line "ok N" or
// "error N" and then exactly N bytes: the text the one-shot mode prints for
// the same image (with --boxes for "boxes"), or the message it would print
// on failing. A failed read leaves the server serving; it ends at the end
// of its input.

#include <cstdio>

#include "vexlo/ocr/ocr.h"

namespace vexlo::ocr_tool {

// Serves the requests of `requests`, writing the answers to the descriptor
// `answers`, until the input ends (0) or an answer cannot be written (1).
int serve(const ocr::OcrEngine& engine, std::FILE* requests, int answers);

}  // namespace vexlo::ocr_tool
