// A user library the start-up cannot take: the editor goes on without it,
// and the failure is logged as the start-up's other failed steps are, a
// line of standard error that the diagnostics log records as such.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "command_fixture.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/image_editor/user_library.h"
#include "vexlo/runtime/diagnostics.h"

namespace vexlo::image_editor {
namespace {

namespace fs = std::filesystem;

// The records of every session under `data_home` that hold `text`.
std::vector<nlohmann::json> records_with(const fs::path& data_home, const std::string& text) {
  std::vector<nlohmann::json> found;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(data_home / "vexlo" / "logs" / "runtime", ec)) {
    if (!entry.is_regular_file() || entry.path().filename() != "events.jsonl") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);)
      if (line.find(text) != std::string::npos) found.push_back(nlohmann::json::parse(line));
  }
  return found;
}

struct LibraryAtStartUp : testing::EditorCommandFixture {};

TEST_F(LibraryAtStartUp, ARefusedLibraryIsAStandardErrorLine) {
  const fs::path data = fs::path(std::getenv("VEXLO_TEST_TMP")) / "library-start-data";
  fs::create_directories(data);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  runtime::init_runtime_diagnostics();
  const fs::path file = editor_user_library_path(roaming_app_data_dir().value());
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "{}";

  ::testing::internal::CaptureStderr();
  load_editor_user_library(app, states, states);
  const std::string err = ::testing::internal::GetCapturedStderr();
  runtime::end_runtime_diagnostics_session(0);

  const std::string prefix = "Shared library update owner unavailable: ";
  const auto start = err.find(prefix);
  ASSERT_NE(start, std::string::npos) << err;
  const std::string line = err.substr(start, err.find('\n', start) - start);
  EXPECT_GT(line.size(), prefix.size()) << "the owner's own error follows";
  const auto records = records_with(data, prefix);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["component"], "native");
  EXPECT_EQ(records[0]["event"], "stderr");
  EXPECT_EQ(records[0]["data"]["message"], line);
  // The editor goes on without its library.
  EXPECT_EQ(call("load_editor_v2_user_library", json::Value::object()), "ERR Library owner requires recovery");
}

}  // namespace
}  // namespace vexlo::image_editor
