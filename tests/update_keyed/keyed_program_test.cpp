// The keyed test build of the real program on a real X server, with a clean
// profile, against its loopback release feed: the start-up's own check is
// seen "checking" while the feed holds its answer, then "available"; a check
// asked as the main window's page asks it downloads and verifies the
// installer ("downloading" with growing bytes, then "ready"); the candidate
// files are the served ones. Started again, the program finds the install
// pending, and a check reaches "ready" without fetching the installer again.
//
// The program is never waited for by the clock: the test polls its status.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

#include "keyed_release.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "../app/program_questions.h"
#include "../capture/program_fixture.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

fs::path tmp() { return fs::path(std::getenv("VEXLO_TEST_TMP")); }
fs::path checkpoint() {
  return fs::path(std::getenv("XDG_DATA_HOME")) / "vexlo" / "official-update-checkpoint-v1";
}
std::string program_a() { return std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo-keyed-test-a"; }

// A pseudo-random installer of 1 MiB: 16 pieces of the server's slow mode.
std::string installer() {
  std::string b(1 << 20, '\0');
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 2654435761u) >> 13);
  return b;
}

std::string status_text() {
  auto s = ask("update-download-status");
  return s ? s->dump() : "no answer";
}


constexpr const char* kChecking =
    R"({"bytes":null,"generation":1,"installationAllowed":false,"receivedBytes":0,"state":"checking","totalBytes":null,"version":null})";
constexpr const char* kAvailable =
    R"({"bytes":1048576,"generation":1,"installationAllowed":false,"receivedBytes":0,"state":"available","totalBytes":null,"version":"0.5.105"})";
constexpr const char* kReady =
    R"({"bytes":1048576,"generation":2,"installationAllowed":false,"receivedBytes":1048576,"state":"ready","totalBytes":1048576,"version":"0.5.105"})";
constexpr const char* kPending =
    R"({"bytes":null,"generation":0,"installationAllowed":false,"receivedBytes":0,"state":"pendingInstall","totalBytes":null,"version":null})";
constexpr const char* kReadyAgain =
    R"({"bytes":1048576,"generation":1,"installationAllowed":false,"receivedBytes":1048576,"state":"ready","totalBytes":1048576,"version":"0.5.105"})";

TEST(KeyedProgram, ChecksDownloadsAndVerifiesTheServedRelease) {
  keyed::KeyedReleaseServer server(tmp() / "release-server");
  ASSERT_TRUE(server.ok()) << "the feed did not start on its fixed port: " << server.announced();
  const std::string artifact = installer();
  server.hold();
  const std::string envelope =
      server.publish(artifact, keyed::kNextVersion, keyed::kNextSequence, keyed::kNextCommit, "held", "slow");

  {
    Program program(tmp() / "vexlo-a.log", program_a());
    ASSERT_TRUE(program.ok());
    // The start-up's check, held by the feed.
    const auto checking = wait_download_state("checking", 90s);
    ASSERT_TRUE(checking) << "no answer from the program\n" << run("tail -20 '" + (tmp() / "vexlo-a.log").string() + "'");
    EXPECT_EQ(checking->dump(), kChecking);
    server.let_go();
    const auto available = wait_download_state("available", 30s);
    ASSERT_TRUE(available);
    EXPECT_EQ(available->dump(), kAvailable);

    // The page's check: a new run, downloading with growing bytes, then ready.
    const auto generation = ask("update-download-check");
    ASSERT_TRUE(generation) << "no answer";
    EXPECT_EQ(generation->dump(), "2");
    std::uint64_t last = 0;
    int grew = 0;
    std::optional<json> s;
    ASSERT_TRUE(wait_for([&] {
      s = ask("update-download-status");
      if (!s || !s->is_object()) return false;
      if ((*s)["state"] == "downloading") {
        const auto received = (*s)["receivedBytes"].get<std::uint64_t>();
        EXPECT_EQ((*s)["totalBytes"], artifact.size()) << s->dump();
        EXPECT_GE(received, last);
        if (received > last) ++grew;
        last = received;
      }
      return (*s)["state"] != "downloading" && (*s)["state"] != "checking";
    }, 60s)) << (s ? s->dump() : "no status");
    EXPECT_GE(grew, 1) << "receivedBytes never seen growing";
    // The last bytes may be counted while the run still verifies and flushes.
    EXPECT_LE(last, artifact.size());
    EXPECT_EQ(s->dump(), kReady);
    EXPECT_EQ(keyed::read_file(checkpoint() / "candidate.artifact"), artifact);
    EXPECT_EQ(keyed::read_file(checkpoint() / "candidate.envelope"), envelope);
    EXPECT_EQ(server.requests(), "/beta/latest.json\n/beta/latest.json\n" + server.artifact_path(keyed::kNextVersion) + "\n");
    EXPECT_EQ(ask("update-download-check"), json({{"error", "UPDATE_DOWNLOAD_NOT_IDLE"}}));
  }

  // Started again: the install is pending, and a check finds the candidate
  // ready without asking for the installer.
  server.clear_requests();
  Program again(tmp() / "vexlo-a2.log", program_a());
  ASSERT_TRUE(again.ok());
  const auto pending = wait_download_state("pendingInstall", 90s);
  ASSERT_TRUE(pending) << "no answer from the program";
  EXPECT_EQ(pending->dump(), kPending);
  std::optional<json> generation;
  ASSERT_TRUE(wait_for([&] {
    generation = ask("update-download-check");
    return generation && *generation != json({{"error", "UPDATE_WORKER_BUSY"}});
  }, 30s));
  EXPECT_EQ(generation->dump(), "1");
  const auto ready = wait_download_state("ready", 30s);
  ASSERT_TRUE(ready) << status_text();
  EXPECT_EQ(ready->dump(), kReadyAgain);
  EXPECT_EQ(server.requests(), "");
}

}  // namespace
}  // namespace vexlo::test
