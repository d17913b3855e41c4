// vexlo-presentation: loads presentation project files and builds their
// automatic zooms from the command line, with the library's own texts.
// Output goes to stdout; a failure prints its message to stderr and exits
// with 1 (2 for a usage error).
#include <iostream>
#include <string>
#include <string_view>

#include "vexlo/presentation/project_file.h"

namespace {

using namespace vexlo;
using namespace vexlo::presentation;

int usage() {
  std::cerr << "usage:\n"
               "  vexlo-presentation load <project.vexlo.json>\n"
               "  vexlo-presentation zooms <project.vexlo.json>\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  const std::string_view command = argv[1];
  if (command != "load" && command != "zooms") return usage();
  auto project = load_presentation_project(argv[2]);
  if (!project) {
    std::cerr << project.error().message << "\n";
    return 1;
  }
  if (command == "load") {
    std::cout << write_presentation_project_compact(*project) << "\n";
    return 0;
  }
  json::Writer w;
  json::write_value(w, build_auto_zoom_segments(project->clicks, project->cursorSamples, project->durationMs));
  std::cout << w.text() << "\n";
  return 0;
}
