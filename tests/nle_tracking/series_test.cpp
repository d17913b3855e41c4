// Tracking series through the commands: the frame rules, the reads, the
// listing and the durable store, with a kill in the middle of a store.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "tracking_fixture.h"

namespace vexlo::nle::testing {
namespace {

using SeriesTest = TrackingFixture;

// Nothing has made the analysis/tracking folder yet, so this covers a missing folder as well as a
// missing file. Both kinds of load answer with empty bytes and the listing with an empty array,
// not with an error.
TEST_F(SeriesTest, NeverStoredLoadsEmpty) {
  EXPECT_EQ(load("clip-7", "pose", false), "");
  EXPECT_EQ(load("clip-7", "pose", true), "");
  EXPECT_EQ(call("nle_tracking_list", "{}"), "[]");
}

TEST_F(SeriesTest, StoresAndLoadsWholeOrHeaderOnly) {
  const std::string bytes = series(5, "BODY-BYTES");
  EXPECT_EQ(store("clip-7", "pose", bytes), "null");
  EXPECT_EQ(read_bytes(series_path("clip-7", "pose")), bytes);
  EXPECT_EQ(load("clip-7", "pose", false), bytes);
  // The whole file is 31 bytes: 16 of prefix, 5 of header and 10 of body. A header-only load stops
  // after the first 21.
  EXPECT_EQ(load("clip-7", "pose", true), bytes.substr(0, 16 + 5));
  // Storing again replaces it.
  EXPECT_EQ(store("clip-7", "pose", series(1)), "null");
  // The new series is 17 bytes against the old 31, so old bytes left behind the new end would show
  // here.
  EXPECT_EQ(load("clip-7", "pose", false), series(1));
}

TEST_F(SeriesTest, HeaderLengthBounds) {
  // The "x" brings the data to 17 bytes, so it is the zero length that is refused, not a lack of
  // data.
  EXPECT_EQ(store("a", "face", series(0, "x")), "ERR Tracking series header is invalid");
  // One byte over 4 MiB (4 × 1024 × 1024 = 4194304). The header is there in full, so only the
  // upper bound can refuse it; the next store shows that the bound itself is allowed.
  EXPECT_EQ(store("a", "face", series(4194305)), "ERR Tracking series header is invalid");
  const std::string largest = series(4194304, "tail");
  EXPECT_EQ(store("a", "face", largest), "null");
  EXPECT_EQ(load("a", "face", true).size(), 16u + 4194304u);
  EXPECT_EQ(load("a", "face", false), largest);
  // A header longer than the data, and frames that are not ours.
  EXPECT_EQ(store("a", "face", series(10).substr(0, 20)), "ERR Tracking series header is invalid");
  // An unknown version gets the same answer as a wrong magic or a prefix cut to 15 of its 16
  // bytes. Each of these three frames breaks just one thing.
  EXPECT_EQ(store("a", "face", series(1, "", 2)), "ERR Tracking series is not a Vexlo tracking file");
  EXPECT_EQ(store("a", "face", "VEXLOTRX" + series(1).substr(8)), "ERR Tracking series is not a Vexlo tracking file");
  EXPECT_EQ(store("a", "face", series(1).substr(0, 15)), "ERR Tracking series is not a Vexlo tracking file");
}

TEST_F(SeriesTest, ForeignAndShortFilesOnLoad) {
  // Written straight to disk, since the store command would refuse these bytes. The two loads then
  // differ: a whole load judges the bytes it got, while a header-only load already fails in
  // reading the 16-byte prefix.
  write_bytes(series_path("short", "face"), series(1).substr(0, 15));
  EXPECT_EQ(load("short", "face", false), "ERR Tracking series is not a Vexlo tracking file");
  EXPECT_EQ(load("short", "face", true), "ERR Read tracking series: failed to fill whole buffer");
  // The length is read before the magic: a foreign file with a huge one.
  write_bytes(series_path("foreign", "face"), "NOTOURS!" + series(4194305).substr(8, 8) + "x");
  EXPECT_EQ(load("foreign", "face", true), "ERR Tracking series header is invalid");
  // 50 bytes hold the prefix and only 34 of the 100 header bytes it promises.
  write_bytes(series_path("cut", "face"), series(100).substr(0, 50));
  EXPECT_EQ(load("cut", "face", true), "ERR Read tracking series: failed to fill whole buffer");
}

TEST_F(SeriesTest, LinksAndFoldersAreNotSeries) {
  write_bytes(work / "elsewhere.vxtrk", series(3));
  // Also makes analysis/tracking, which the link on the next line needs as its parent. The link
  // points at a well-formed series, so a load that followed it would succeed.
  stdfs::create_directories(series_path("dir", "face"));
  stdfs::create_symlink(work / "elsewhere.vxtrk", series_path("link", "face"));
  for (bool header_only : {false, true}) {
    EXPECT_EQ(load("dir", "face", header_only), "ERR Tracking series is not a regular file");
    EXPECT_EQ(load("link", "face", header_only), "ERR Tracking series is not a regular file");
  }
}

TEST_F(SeriesTest, RequestChecksInOrder) {
  const std::string good = series(2);
  EXPECT_EQ(store("clip", "hand", good), "ERR Tracking kind is invalid");
  EXPECT_EQ(load("clip", "hand", false), "ERR Tracking kind is invalid");
  // With both the id and the kind wrong, the id is the one reported, for load and store alike.
  EXPECT_EQ(load("clip.x", "hand", false), "ERR Asset cache id is invalid");
  EXPECT_EQ(store("clip.x", "hand", good), "ERR Asset cache id is invalid");
  // The two escaped bytes are one non-ASCII letter in UTF-8. A header value holding it is answered
  // as if the header were missing, not as an invalid id.
  EXPECT_EQ(store("cl\xc3\xa9p", "face", good), "ERR Missing x-vexlo-tracking-asset header");
  EXPECT_EQ(store("clip", "fac\xc3\xa9", good), "ERR Missing x-vexlo-tracking-kind header");
  EXPECT_EQ(call_raw("nle_tracking_store", good, {{"x-vexlo-tracking-kind", "face"}}),
            "ERR Missing x-vexlo-tracking-asset header");
  EXPECT_EQ(call_raw("nle_tracking_store", good, {{"x-vexlo-tracking-asset", "clip"}}),
            "ERR Missing x-vexlo-tracking-kind header");
  // A header failure comes before the body is looked at.
  EXPECT_EQ(store("clip.x", "face", "junk"), "ERR Asset cache id is invalid");
  // The same command called with JSON arguments instead of a raw body.
  EXPECT_EQ(call("nle_tracking_store", R"({"assetId":"clip","kind":"face"})"), "ERR Tracking series must use raw IPC");
}

TEST_F(SeriesTest, WindowWithoutProjectIsRefused) {
  const std::string unsaved = "ERR TRACKING_PROJECT_UNSAVED: save the project first";
  EXPECT_EQ(call("nle_tracking_list", "{}", "other"), unsaved);
  EXPECT_EQ(load("clip", "face", false, "other"), unsaved);
  // The store answers for its request first.
  EXPECT_EQ(store("clip", "face", "junk", "other"), "ERR Tracking series is not a Vexlo tracking file");
  // A well-formed series passes the request checks and so gets as far as the missing package.
  EXPECT_EQ(store("clip", "face", series(1), "other"), unsaved);
}

TEST_F(SeriesTest, ListsPlainFilesInOrder) {
  // Five of these twelve names are series. The others fail on the kind (hand, or Pose with a
  // capital), a second dot in the id, a space in the id, an upper-case or absent extension, or
  // having no kind at all.
  for (const char* name : {"b.face.vxtrk", "a.pose.vxtrk", "a.face.vxtrk", "A.face.vxtrk", "clip.hands.vxtrk",
                           "clip.Pose.vxtrk", "clip.hand.vxtrk", "a.b.face.vxtrk", "clip.face.VXTRK", "noext.face",
                           "nodot.vxtrk", "bad id.face.vxtrk"})
    write_bytes(root / "analysis" / "tracking" / name, series(1));
  // The folder and the link both have well-formed names, so only their file type can keep them out
  // of the list.
  stdfs::create_directories(root / "analysis" / "tracking" / "dir.face.vxtrk");
  stdfs::create_symlink(root / "analysis" / "tracking" / "a.face.vxtrk",
                        root / "analysis" / "tracking" / "link.face.vxtrk");
  auto listed = json::parse_value(call("nle_tracking_list", "{}")).value();
  std::vector<std::string> names;
  for (const auto& e : listed) names.push_back(e["assetId"].get<std::string>() + "." + e["kind"].get<std::string>());
  // The order is by bytes: "A" sorts before "a", and for one id face comes before pose.
  EXPECT_EQ(names, (std::vector<std::string>{"A.face", "a.face", "a.pose", "b.face", "clip.hands"}));
  const json::Value& first = listed[0];
  // Compared as text, because the parsed value would not show the order of the keys. The length 17
  // is the 16-byte prefix and a one-byte header.
  EXPECT_TRUE(call("nle_tracking_list", "{}").starts_with(R"([{"assetId":"A","kind":"face","byteLength":17,"modifiedTimeMs":)"));
  EXPECT_EQ(first["byteLength"].get<std::uint64_t>(), 17u);
  const auto mtime = stdfs::last_write_time(root / "analysis" / "tracking" / "A.face.vxtrk");
  // The file clock's epoch need not be the system clock's, so the time is converted before it is
  // cut to whole milliseconds.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::file_clock::to_sys(mtime).time_since_epoch())
                      .count();
  EXPECT_EQ(first["modifiedTimeMs"].get<std::int64_t>(), ms);
}

TEST_F(SeriesTest, LinkedAnalysisFolderMakesNothingElsewhere) {
  const stdfs::path outside = work / "outside";
  stdfs::create_directories(outside);
  stdfs::create_directory_symlink(outside, root / "analysis");
  // The tracking folder would have to be made through the link. Only the start of the error is
  // checked, and the empty folder outside shows that the refusal came before anything was created
  // there.
  const std::string got = store("clip", "face", series(1));
  EXPECT_TRUE(got.starts_with("ERR Create tracking folder: ")) << got;
  EXPECT_TRUE(stdfs::is_empty(outside));
}

TEST_F(SeriesTest, NoStoreWhileAnUpdateIsPrepared) {
  ASSERT_EQ(store("clip", "face", series(1, "old")), "null");
  const std::uint64_t operation = prepare_update();
  // prepare_update returns 0 when it fails, and without a preparation the refusal below would mean
  // nothing.
  ASSERT_NE(operation, 0u);
  const std::string refused = store("clip", "face", series(1, "new"));
  EXPECT_TRUE(refused.starts_with("ERR NLE_UPDATE_PACKAGE_ADMISSION: ")) << refused;
  // Reading stays allowed during the preparation, and the refused store left the old body as it
  // was.
  EXPECT_EQ(load("clip", "face", false), series(1, "old"));
  end_update_preparation(operation);
  EXPECT_EQ(store("clip", "face", series(1, "new")), "null");
}

// The child side of the kill test: stores two series in turn through the
// command until it is killed.
TEST_F(SeriesTest, StoreLoopForKill) {
  // The loop below has no end, so an ordinary run of the tests must skip it.
  const char* package = std::getenv("VEXLO_TRACKING_STORE_LOOP");
  if (!package) GTEST_SKIP() << "runs as the kill test's child";
  const std::string a = series(8, std::string(4 << 20, 'a')), b = series(8, std::string(4 << 20, 'b'));
  // This process built its own fixture with its own package; the window is pointed at the parent's
  // instead.
  approvals()->add_approved_root(package);
  approvals()->set_window_package(kEditor, package);
  // Tells the parent that setup is over and the stores are about to begin.
  write_bytes(stdfs::path(package) / "storing", "");
  // The parent stored a, so the loop starts with b and every store changes the content.
  for (int i = 0;; ++i) (void)store("clip", "person", i % 2 ? a : b);
}

TEST_F(SeriesTest, KillDuringStoreLeavesOldOrNew) {
  const std::string a = series(8, std::string(4 << 20, 'a')), b = series(8, std::string(4 << 20, 'b'));
  ASSERT_EQ(store("clip", "person", a), "null");
  // The seed is fixed, so the delays are the same in each run.
  std::mt19937 random(20261217);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    // The last round's marker would end the wait below before the new child had started storing.
    stdfs::remove(root / "storing");
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("VEXLO_TRACKING_STORE_LOOP", root.c_str(), 1);
      ::execl("/proc/self/exe", "child", "--gtest_filter=SeriesTest.StoreLoopForKill", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    bool ended = false;
    while (!stdfs::exists(root / "storing") && !ended) {
      // WNOHANG gives 0 while the child runs and its pid once it has ended, so a child that fails
      // to start stops the wait instead of hanging the test.
      ended = ::waitpid(child, &status, WNOHANG) == child;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A child that ended here has already been reaped, so its pid must not be signalled.
    ASSERT_FALSE(ended);
    // Between 0 and 149 ms, so the kills land at different points of the stores.
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 150));
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    const std::string now = read_bytes(series_path("clip", "person"));
    // Either series may be the current one, but a short or mixed file equals neither. The size is
    // printed in place of 4 MiB of content.
    EXPECT_TRUE(now == a || now == b) << now.size() << " bytes";
    auto listed = json::parse_value(call("nle_tracking_list", "{}")).value();
    // Whatever a broken-off store leaves in the folder must not be listed as a second series.
    EXPECT_EQ(listed.size(), 1u);
  }
}

}  // namespace
}  // namespace vexlo::nle::testing
