// The saved project's media grants follow each save, and a rebind that
// fails never changes the save's reply: it is only written to standard
// error and the log.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "saving_fixture.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/runtime/diagnostics.h"

namespace vexlo::nle {

using vexlo::nle::saving::nle_update_changed;
using vexlo::nle::saving::nle_update_save;

namespace {

using testing::valid_document;

struct SelectionRebind : testing::SavingFixture {
  // Standard error while `work` runs.
  template <class F>
  std::string stderr_of(F work) {
    std::ostringstream captured;
    std::streambuf* was = std::cerr.rdbuf(captured.rdbuf());
    work();
    std::cerr.rdbuf(was);
    return captured.str();
  }
};

// The diagnostics log's lines holding `part`.
std::string logged(const std::string& part) {
  auto folder = runtime::diagnostics_session_folder();
  if (!folder) return "no log";
  std::string found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(*folder, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    for (std::string line; std::getline(in, line);)
      if (line.find(part) != std::string::npos) found += line + "\n";
  }
  return found;
}

TEST_F(SelectionRebind, ARefusedRebindKeepsTheSavesReply) {
  runtime::init_runtime_diagnostics();
  const json::Value doc = valid_document(1);
  const auto path = package("Film", doc);
  const std::string owner_id = mount(path, 1, doc, true);
  const auto grants = dir / "grants";
  std::filesystem::create_directories(grants);
  bool change_project = false;
  desktop->grants_folder = grants.string();
  desktop->before_grants = [&] {
    // Another program writes project.json between the save and the rebind.
    if (change_project) std::ofstream(path / "project.json", std::ios::app) << ' ';
  };

  std::string out = stderr_of([&] { EXPECT_EQ(text(nle_update_save(s, "nle-editor", owner_id, 1, doc)), "ok"); });
  EXPECT_EQ(out, "");
  const json::Value next = valid_document(2);
  ASSERT_EQ(text(nle_update_changed(s, "nle-editor", owner_id, 2, next, true)), "ok");
  change_project = true;
  out = stderr_of([&] { EXPECT_EQ(text(nle_update_save(s, "nle-editor", owner_id, 2, next)), "ok"); });
  EXPECT_EQ(out, "NLE saved selection witness unavailable: MEDIA_GRANT_PROJECT_CHANGED\n");
  const std::string line = logged("NLE saved selection witness unavailable");
  EXPECT_NE(line.find("NLE saved selection witness unavailable: MEDIA_GRANT_PROJECT_CHANGED"), std::string::npos)
      << line;
  // The store's lock went with the call: it opens again at once.
  EXPECT_TRUE(media::load_media_grant_store(grants.string(), std::chrono::milliseconds(0)).ok());
}

}  // namespace
}  // namespace vexlo::nle
