// Writes the export's subtitle file of one sequence: prints the written
// path, or "nothing to draw" when no clip draws text, captions, a cursor
// or clicks (no file is made); a failure prints its text and exits with 1.
#include "telemetry_ass_command.h"

#include <iostream>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/json.h"
#include "vexlo/nle/burned_subtitles/telemetry_ass.h"

namespace {
// The editor refuses project documents above 64 MiB.
constexpr std::uint64_t kDocumentLimitBytes = 64ull * 1024 * 1024;
}  // namespace

int telemetry_ass_command(const std::vector<std::string>& args) {
  using namespace vexlo;
  if (args.size() != 3) {
    std::cerr << "usage: vexlo-nle-core telemetry-ass <project.json> <sequenceId> <out.ass>\n";
    return 2;
  }
  auto text = fs::read_file_bounded(args[0], kDocumentLimitBytes);
  if (!text.ok()) {
    std::cerr << text.error().message << "\n";
    return 1;
  }
  auto document = json::parse_value(*text);
  if (!document.ok()) {
    std::cerr << document.error().message << "\n";
    return 1;
  }
  auto written = vexlo::nle::burned_subtitles::write_telemetry_ass(*document, args[1], args[2]);
  if (!written.ok()) {
    std::cerr << written.error().message << "\n";
    return 1;
  }
  if (!*written) {
    std::cout << "nothing to draw\n";
    return 0;
  }
  std::cout << (*written)->string() << "\n";
  return 0;
}
