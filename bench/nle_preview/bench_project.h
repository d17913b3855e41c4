#pragma once
// The command line of the in-process preview benches, PACKAGE [WIDTH HEIGHT]:
// the saved project folder, its document read, and the preview's size
// (788×444 unless given).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vexlo/core/json.h"

namespace vexlo::bench {

struct BenchProject {
  std::string package;
  std::uint32_t width = 788;
  std::uint32_t height = 444;
  json::Value doc;
  std::string sequence;  // the document's active sequence
};

// 0 with `out` filled; otherwise the bench's exit status, its reason said on
// standard error.
inline int read_bench_project(int argc, char** argv, BenchProject& out) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: %s PACKAGE [WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  out.package = std::filesystem::absolute(argv[1]).string();
  if (argc == 4) {
    out.width = std::uint32_t(std::atoi(argv[2]));
    out.height = std::uint32_t(std::atoi(argv[3]));
  }
  std::ifstream in(std::filesystem::path(out.package) / "project.json");
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = json::parse_value(text.str());
  if (!parsed.ok() || !parsed->is_object()) return std::fprintf(stderr, "no project.json in %s\n", argv[1]), 1;
  out.doc = std::move(parsed).value();
  out.sequence = out.doc.value("activeSequenceId", json::Value("")).get<std::string>();
  return 0;
}

}  // namespace vexlo::bench
