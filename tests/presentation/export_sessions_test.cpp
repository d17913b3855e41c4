// Export-file sessions over real files: the partial beside the destination,
// chunks out of order, the checks of finish, publish onto an existing file,
// abort, the refusal texts, and a child killed mid-export.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vexlo/core/json.h"
#include "vexlo/presentation/export_sessions.h"

namespace vexlo::presentation {
namespace {

namespace stdfs = std::filesystem;

// Returns the raw bytes of the whole file; a file that cannot be opened reads as an empty string.
std::string slurp(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each test gets its own folder, registry and sessions object. A test steers the file chooser
// through chosen and reads back what it was asked in seen_filter and seen_initial. Members are
// destroyed in reverse order, so sessions goes before the registry and safety it was built with.
class ExportSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test processes running side by side out of each other's
    // folders.
    dir = stdfs::temp_directory_path() / ("vexlo-export-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    stdfs::remove_all(dir);
    stdfs::create_directories(dir);
    // Resolves symlinks in the temporary path, since a test compares the path that commit answers
    // as text. The folder must exist by now: canonical throws on a missing path.
    dir = stdfs::canonical(dir);
    registry = std::make_shared<media::LocalMediaRegistry>();
    // The chooser captures this and reads chosen when it is called, so a test can change the
    // answer between two begin calls. An empty optional stands for a cancelled dialog.
    sessions = std::make_unique<PresentationExportSessions>(
        registry, safety, [this](const std::string& filter, const std::string&, const std::string& initial) {
          seen_filter = filter;
          seen_initial = initial;
          return chosen;
        });
  }
  void TearDown() override { stdfs::remove_all(dir); }

  // Picks the destination dir / name, opens a session for it and returns its id, or 0 when the
  // reply holds none. The extension is the text after the last dot: "clip.mp4" passes "mp4".
  std::uint64_t begin(const std::string& name, const std::string& window = "main") {
    chosen = (dir / name).string();
    auto r = sessions->begin(window, "talk", name.substr(name.rfind('.') + 1));
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(r.ok()) << r.error().message;
    auto v = json::parse_value(r.ok() ? *r : "{}");
    return v.ok() && (*v).contains("sessionId") ? (*v)["sessionId"].get<std::uint64_t>() : 0;
  }
  // Builds a raw write request. The position is text so that tests can send forms such as "+40",
  // and the two header names differ in letter case, so these writes pass only if the session
  // header is found whatever its case.
  static commands::Request chunk(std::uint64_t id, std::string position, std::string bytes) {
    commands::RawBody raw{std::move(bytes), {{"X-Vexlo-Export-Session", std::to_string(id)},
                                             {"x-vexlo-export-position", std::move(position)}}};
    return commands::Request(std::make_shared<commands::Payload>(std::move(raw)));
  }
  // Folds success and refusal into one text, so a single comparison checks the outcome and prints
  // the actual message when it differs.
  std::string err(const Status& s) { return s.ok() ? "ok" : s.error().message; }
  template <class T>
  std::string err(const Result<T>& r) {
    return r.ok() ? "ok" : r.error().message;
  }
  // Looks at the top level of dir alone, so a partial is counted only if it lies beside the
  // destination.
  std::size_t partials() {
    std::size_t n = 0;
    for (const auto& e : stdfs::directory_iterator(dir)) n += e.path().string().ends_with(".partial");
    return n;
  }

  stdfs::path dir;
  update_safety::UpdateSafety safety = update_safety::new_update_safety();
  std::shared_ptr<media::LocalMediaRegistry> registry;
  std::unique_ptr<PresentationExportSessions> sessions;
  std::optional<std::string> chosen;
  std::string seen_filter, seen_initial;
};

TEST_F(ExportSessions, OutOfOrderChunksFinishPreviewAndReplaceTheDestination) {
  std::ofstream(dir / "clip.mp4") << "old destination";
  const std::uint64_t id = begin("clip.mp4");
  EXPECT_EQ(seen_filter, "MP4");
  EXPECT_EQ(seen_initial, "talk");
  EXPECT_EQ(partials(), 1u);
  const std::string body(100, 'b');
  // The tail goes first: 60 bytes at 40 to 99, then 40 bytes at 0 to 39 close the gap, 100 in all.
  // A leading plus sign in the position is accepted.
  ASSERT_EQ(err(sessions->write("main", chunk(id, "+40", body.substr(40)))), "ok");
  ASSERT_EQ(err(sessions->write("main", chunk(id, "0", body.substr(0, 40)))), "ok");
  EXPECT_EQ(slurp(dir / "clip.mp4"), "old destination");
  auto finished = sessions->finish("main", id);
  ASSERT_TRUE(finished.ok()) << finished.error().message;
  auto v = json::parse_value(*finished);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ((*v)["bytesWritten"].get<std::uint64_t>(), 100u);
  const std::string url = (*v)["resourceUrl"].get<std::string>();
  ASSERT_TRUE(url.starts_with("vexlo-media://localhost/"));
  // The prefix checked above is 24 characters long, so the rest of the URL is the media entry's
  // number.
  auto served = registry->serve_media_request("main", std::stoull(url.substr(24)), std::nullopt, false);
  ASSERT_TRUE(served.ok());
  EXPECT_EQ(served->body, body);
  // Finishing makes the bytes available for preview, while the destination keeps its old content
  // until commit.
  EXPECT_EQ(slurp(dir / "clip.mp4"), "old destination");
  auto committed = sessions->commit("main", id);
  ASSERT_TRUE(committed.ok()) << committed.error().message;
  // The reply is a JSON string, hence the quotes around the path.
  EXPECT_EQ(*committed, "\"" + (dir / "clip.mp4").string() + "\"");
  EXPECT_EQ(slurp(dir / "clip.mp4"), body);
  EXPECT_EQ(partials(), 0u);
  EXPECT_EQ(sessions->session_count(), 0u);
  EXPECT_EQ(err(sessions->write("main", chunk(id, "0", "x"))), "presentation export session is closed");
  // Aborting a session that is already gone succeeds, although a write to it is refused.
  EXPECT_EQ(err(sessions->abort("main", id)), "ok");
}

TEST_F(ExportSessions, AbortRemovesThePartialAndKeepsTheDestination) {
  std::ofstream(dir / "a.gif") << "old";
  const std::uint64_t id = begin("a.gif");
  ASSERT_EQ(err(sessions->write("main", chunk(id, "0", std::string(64, 'g')))), "ok");
  auto finished = sessions->finish("main", id);
  ASSERT_TRUE(finished.ok());
  // A finished GIF answers a null URL, unlike the MP4 in the test above.
  EXPECT_NE(finished->find("\"resourceUrl\":null"), std::string::npos);
  // A refusal for the wrong window leaves the session in place, so its owner can still abort it
  // next.
  EXPECT_EQ(err(sessions->abort("other", id)), "presentation export belongs to a different window");
  EXPECT_EQ(err(sessions->abort("main", id)), "ok");
  EXPECT_EQ(partials(), 0u);
  EXPECT_EQ(slurp(dir / "a.gif"), "old");
  auto counts = safety.counts();
  ASSERT_TRUE(counts.ok());
  EXPECT_EQ(counts->leases, 0u);
}

TEST_F(ExportSessions, RefusalsCarryTheirTexts) {
  EXPECT_EQ(err(sessions->begin("main", "x", "mov")), "presentation export supports only MP4 and GIF");
  EXPECT_EQ(err(sessions->begin("main", "x", "")), "presentation export supports only MP4 and GIF");
  // Outer spaces, leading dots and upper case are all dropped.
  EXPECT_EQ(*normalise_export_extension(" ..MP4 "), "mp4");
  // A backslash separates folders here too, and an extension already present is not added twice.
  EXPECT_EQ(export_initial_name("C:\\talks\\intro.mp4", "mp4"), "intro.mp4");
  EXPECT_EQ(export_initial_name("   ", "gif"), "Vexlo.gif");
  chosen.reset();
  // A cancelled dialog is a success that answers null, not an error.
  auto cancelled = sessions->begin("main", "x", "mp4");
  ASSERT_TRUE(cancelled.ok());
  EXPECT_EQ(*cancelled, "null");

  const std::uint64_t id = begin("t.mp4");
  // chosen still names t.mp4, which the open session holds, so a second session for the same
  // destination is refused.
  EXPECT_EQ(err(sessions->begin("main", "x", "mp4")), "presentation export destination busy: ResourceBusy");
  const std::string max = std::to_string(UINT64_MAX);
  // A JSON call carries no headers at all: the session header is missing first.
  EXPECT_EQ(err(sessions->write("main", commands::Request(std::make_shared<commands::Payload>(json::Value::object())))),
            "missing export session header");
  // All cases run against one live session and none may disturb it: the write after the loop must
  // still succeed, and finish must count just that write's bytes. With max, adding two bytes would
  // overflow 64 bits; with kMaxExportBytes, one byte goes just past the limit.
  struct Case {
    std::string window, session, position, body;
    bool json;
    std::string text;
  } cases[] = {
      {"main", std::to_string(id), "-1", "x", false, "missing export position header"},
      {"main", std::to_string(id), "", "x", false, "missing export position header"},
      {"main", std::to_string(id), "1 ", "x", false, "missing export position header"},
      {"main", "+", "0", "x", false, "missing export session header"},
      {"main", std::to_string(id), "0", "x", true, "presentation export chunks must use raw IPC"},
      {"main", std::to_string(id), max, "ab", false, "presentation export position exceeds the supported byte range"},
      {"main", std::to_string(id), std::to_string(kMaxExportBytes), "a", false,
       "presentation export exceeds the 64 GiB limit"},
      {"other", std::to_string(id), "0", "x", false, "presentation export belongs to a different window"},
      {"main", "999", "0", "x", false, "presentation export session is closed"},
  };
  for (const Case& c : cases) {
    auto raw = commands::RawBody{c.body, {{"x-vexlo-export-session", c.session}, {"x-vexlo-export-position", c.position}}};
    // Both export headers are valid in this case, so the content type alone causes the refusal.
    if (c.json) raw.headers.emplace_back("Content-Type", "application/json");
    auto request = commands::Request(std::make_shared<commands::Payload>(std::move(raw)));
    EXPECT_EQ(err(sessions->write(c.window, request)), c.text) << c.session << " " << c.position;
  }
  // 31 bytes, all written: too short.
  ASSERT_EQ(err(sessions->write("main", chunk(id, "0", std::string(31, 'a')))), "ok");
  // A failed finish moves the session to Failed, where write and commit are refused but abort
  // still removes the partial. The path rules test finalizes 32 bytes successfully, one more than
  // here.
  EXPECT_EQ(err(sessions->finish("main", id)), "transactional export is incomplete (31/31 bytes)");
  EXPECT_EQ(err(sessions->write("main", chunk(id, "0", "a"))), "presentation export operation is invalid in Failed state");
  EXPECT_EQ(err(sessions->commit("main", id)), "presentation export operation is invalid in Failed state");
  EXPECT_EQ(err(sessions->abort("main", id)), "ok");
  EXPECT_EQ(partials(), 0u);
}

TEST_F(ExportSessions, FinishRefusesHolesAndCommitBeforeFinishStaysAbortable) {
  const std::uint64_t id = begin("h.mp4");
  ASSERT_EQ(err(sessions->write("main", chunk(id, "0", std::string(20, 'a')))), "ok");
  // Bytes 0 to 19 and 40 to 59 are present, so 40 of 60 are written and 20 to 39 form the hole.
  ASSERT_EQ(err(sessions->write("main", chunk(id, "40", std::string(20, 'a')))), "ok");
  EXPECT_EQ(err(sessions->commit("main", id)), "presentation export operation is invalid in Writing state");
  // The failed commit left the owner current: the session still works.
  EXPECT_EQ(err(sessions->finish("main", id)), "transactional export has unwritten ranges (40/60 bytes written)");
  EXPECT_EQ(err(sessions->abort("main", id)), "ok");
  EXPECT_EQ(partials(), 0u);

  const std::uint64_t empty = begin("e.mp4");
  // An empty chunk at 100 writes nothing yet raises the expected length to 100, hence 0/100 below.
  ASSERT_EQ(err(sessions->write("main", chunk(empty, "100", ""))), "ok");
  EXPECT_EQ(err(sessions->finish("main", empty)), "transactional export is incomplete (0/100 bytes)");
  EXPECT_EQ(err(sessions->abort("main", empty)), "ok");
}

TEST_F(ExportSessions, FileLevelPathRules) {
  const std::string d = dir.string();
  // In order: both paths equal, different folders, a relative partial, and a destination without a
  // file name.
  struct Case {
    std::string partial, destination;
  } cases[] = {{d + "/a", d + "/a"}, {d + "/a", "/tmp/b"}, {"rel", d + "/b"}, {d + "/a", "/"}};
  for (const Case& c : cases) {
    auto made = TransactionalExport::create(c.partial, c.destination);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().message, export_invalid_paths_text());
  }
  // Creation must not take over an existing file under the partial's name; error 17 is EEXIST.
  std::ofstream(dir / "taken") << "x";
  auto taken = TransactionalExport::create(d + "/taken", d + "/dest");
  ASSERT_FALSE(taken.ok());
  EXPECT_TRUE(taken.error().message.starts_with("create transactional export: File exists (os error 17)"));
  auto made = TransactionalExport::create(d + "/p", d + "/dest");
  ASSERT_TRUE(made.ok());
  ASSERT_TRUE((*made)->write(0, std::string(32, 'z')).ok());
  ASSERT_TRUE((*made)->finalize().ok());
  EXPECT_EQ(err((*made)->finalize()), "presentation export operation is invalid in Validated state");
  // Someone renamed the partial away: publish refuses and stays Validated.
  stdfs::rename(dir / "p", dir / "moved");
  EXPECT_EQ(err((*made)->publish()), export_invalid_paths_text());
  EXPECT_EQ((*made)->snapshot()->state, ExportState::Validated);
  EXPECT_FALSE(stdfs::exists(dir / "dest"));
  EXPECT_EQ(err((*made)->abort()), "ok");  // the partial name is gone: counts as removed
  EXPECT_TRUE(stdfs::exists(dir / "moved"));
}

// A child killed with SIGKILL at each step leaves the old destination intact.
TEST_F(ExportSessions, KilledExporterLeavesTheOldDestination) {
  // Step 0 stops after creation, step 1 after a write, step 2 after finalize. Publish is not
  // reached in any of them.
  for (int step = 0; step < 3; ++step) {
    std::ofstream(dir / "keep.mp4", std::ios::trunc) << "old destination";
    // The child sends one byte through this pipe once its step is done, so the kill cannot come
    // too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      auto made = TransactionalExport::create((dir / ".keep.partial").string(), (dir / "keep.mp4").string());
      // _exit skips the exit handlers and static destructors the child inherited from the test
      // process.
      if (!made.ok()) ::_exit(2);
      if (step >= 1) (void)(*made)->write(0, std::string(4096, 'n'));
      if (step >= 2) (void)(*made)->finalize();
      (void)::write(ready[1], "r", 1);
      // Waiting here keeps the export object alive, so its destructor cannot tidy up before the
      // kill.
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    // If the child exits early, the parent's own write end is already closed, so read returns 0
    // and the test fails instead of hanging.
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << step;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Confirms that the child died from the signal and had not exited by itself.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(slurp(dir / "keep.mp4"), "old destination") << step;
    // The killed child leaves its partial behind, and create refuses a name that exists, so the
    // next step needs it removed.
    stdfs::remove(dir / ".keep.partial");
  }
}

}  // namespace
}  // namespace vexlo::presentation
