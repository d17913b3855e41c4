// Person matte uploads through the commands: chunks in any order, the
// checks of the finish, the session's owner and its end.
#include <sys/stat.h>

#include <functional>

#include "tracking_fixture.h"
#include "vexlo/nle/tracking/matte_sessions.h"

namespace vexlo::nle::testing {

using vexlo::nle::tracking::close_window_matte_sessions;
using vexlo::nle::tracking::open_matte_session_count;
using vexlo::nle::tracking::set_matte_clock_for_test;

namespace {

// Runs person matte uploads through the begin, write, finish and abort commands and compares each
// outcome with the files in the package's media/owned folder. The number that begin replies with
// ties the later calls together: chunks carry it in a header, finish and abort in their JSON.
// Until finish succeeds the bytes sit in a file ending in .partial, which then loses that suffix.
// The matte clock and the window's sessions outlive a single test, so the fixture's destructor
// resets the clock and closes the sessions.
struct Mattes : TrackingFixture {
  Mattes() {
    canonical = stdfs::canonical(root);
    token = *registry()->begin_media_owner_epoch(kEditor, media::package_owner_key(canonical.string()));
  }
  ~Mattes() override {
    // The clock goes back first: a test may have installed a lambda that refers to its own local
    // variable, which is gone by the time this destructor runs.
    set_matte_clock_for_test(nullptr);
    close_window_matte_sessions(kEditor);
  }

  // A good reply is the bare session number in decimal. A refusal fails the test and returns 0, so
  // std::stoull is not handed an error text.
  std::uint64_t begin(const std::string& asset = "clip-1", const std::string& window = kEditor) {
    const std::string reply = call("nle_tracking_matte_begin", R"({"assetId":")" + asset + R"("})", window);
    EXPECT_FALSE(reply.starts_with("ERR")) << reply;
    return reply.starts_with("ERR") ? 0 : std::stoull(reply);
  }
  std::string write(std::uint64_t session, std::uint64_t position, const std::string& bytes,
                    const std::string& window = kEditor) {
    return write_raw(std::to_string(session), std::to_string(position), bytes, window);
  }
  // Takes both headers as text, so a test can send values that no integer would format to, such as
  // "0x5" or an empty string. The numeric write goes through here too.
  std::string write_raw(const std::string& session, const std::string& position, const std::string& bytes,
                        const std::string& window = kEditor) {
    return call_raw("nle_tracking_matte_write", bytes,
                    {{"x-vexlo-matte-session", session}, {"x-vexlo-matte-position", position}}, window);
  }
  std::string finish(std::uint64_t session, const std::string& window = kEditor) {
    return call("nle_tracking_matte_finish", R"({"session":)" + std::to_string(session) + "}", window);
  }
  std::string abort(std::uint64_t session, const std::string& window = kEditor) {
    return call("nle_tracking_matte_abort", R"({"session":)" + std::to_string(session) + "}", window);
  }
  // The error_code overload turns a missing folder into an empty list instead of an exception.
  // Directory order is unspecified, so the names are sorted and tests may index them.
  std::vector<std::string> owned() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : stdfs::directory_iterator(root / "media" / "owned", ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Writes the media under work and returns its bytes, so the source file does not show up in
  // owned(). The path is put in single quotes for the shell and must not contain one itself.
  std::string make_media(const std::string& name, const std::string& args) {
    const stdfs::path path = work / name;
    const std::string cmd = "ffmpeg -v error -nostdin -y " + args + " '" + path.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return read_bytes(path);
  }
  // One second at 10 frames per second, 64 by 64 pixels. The probe check expects that width, and
  // the chunk tests need more than 2000 bytes to cut up.
  std::string video() {
    return make_media("matte.mp4", "-f lavfi -i testsrc=size=64x64:rate=10 -t 1 -pix_fmt yuv420p -c:v libx264 "
                                   "-preset ultrafast");
  }

  stdfs::path canonical;
  media::MediaOwnerToken token;
};

TEST_F(Mattes, OutOfOrderChunksPublishAProbedVideo) {
  const std::string mp4 = video();
  ASSERT_GT(mp4.size(), 3000u);
  const std::uint64_t session = begin("clip-1");
  const auto partials = owned();
  // The partial exists as soon as begin returns, before any chunk is written.
  ASSERT_EQ(partials.size(), 1u);
  EXPECT_TRUE(partials[0].starts_with("person-matte-clip-1-")) << partials[0];
  EXPECT_TRUE(partials[0].ends_with("-" + std::to_string(session) + ".mp4.partial")) << partials[0];
  // Three pieces, last first, the middle one sent twice.
  const std::size_t a = 1000, b = 2000;
  // This first write lands at position 2000 of an empty file, so positions 0 to 1999 are a hole
  // until the next two writes fill it.
  EXPECT_EQ(write(session, b, mp4.substr(b)), "null");
  EXPECT_EQ(write(session, a, mp4.substr(a, b - a)), "null");
  EXPECT_EQ(write(session, 0, mp4.substr(0, a)), "null");
  // The repeat covers bytes 1000 to 1999 again and must not count as extra data. Its session
  // header has a leading plus sign, which the number parser accepts.
  EXPECT_EQ(write_raw("+" + std::to_string(session), std::to_string(a), mp4.substr(a, b - a)), "null");
  const std::string reply = finish(session);
  auto v = json::parse_value(reply);
  ASSERT_TRUE(v.ok()) << reply;
  EXPECT_TRUE(reply.starts_with(R"({"probe":{)")) << reply;
  EXPECT_EQ((*v)["probe"]["kind"], "video");
  EXPECT_EQ((*v)["probe"]["width"], 64);
  EXPECT_TRUE((*v)["resourceUrl"].get<std::string>().starts_with("vexlo-media:")) << reply;
  const auto names = owned();
  ASSERT_EQ(names.size(), 1u);
  // 8 is the length of ".partial", so a name ending in "-7.mp4.partial" is expected to end in
  // "-7.mp4" after publishing.
  EXPECT_EQ(names[0], partials[0].substr(0, partials[0].size() - 8));
  EXPECT_EQ(read_bytes(root / "media" / "owned" / names[0]), mp4);
  EXPECT_EQ(finish(session), "ERR Matte session is closed");
}

TEST_F(Mattes, IncompleteMattesAreRefusedAndRemoved) {
  const std::string mp4 = video();
  const std::uint64_t short_one = begin();
  // The 63 bytes run from position 0 without a gap, so this refusal is not about a missing chunk.
  EXPECT_EQ(write(short_one, 0, mp4.substr(0, 63)), "null");
  EXPECT_EQ(finish(short_one), "ERR Person matte is incomplete");
  // A finish that fails on the content also ends the session, so the upload cannot be continued
  // and has to begin again.
  EXPECT_EQ(write(short_one, 63, "x"), "ERR Matte session is closed");
  // A lost middle chunk: the largest end and the file's size agree, the
  // bytes do not.
  const std::uint64_t gap = begin();
  // Bytes 1000 to 1999 are never sent. The second write still ends at mp4.size(), so comparing
  // lengths alone would take the file for complete.
  EXPECT_EQ(write(gap, 0, mp4.substr(0, 1000)), "null");
  EXPECT_EQ(write(gap, 2000, mp4.substr(2000)), "null");
  EXPECT_EQ(finish(gap), "ERR Person matte is incomplete");
  EXPECT_TRUE(owned().empty());
}

TEST_F(Mattes, AudioOnlyIsNoMatte) {
  // The file is whole and has an .mp4 name but holds only an AAC stream, so it gets past the
  // completeness check and is refused for having no video.
  const std::string m4a = make_media("sound.mp4", "-f lavfi -i sine=frequency=440:duration=1 -c:a aac");
  const std::uint64_t session = begin();
  EXPECT_EQ(write(session, 0, m4a), "null");
  EXPECT_EQ(finish(session), "ERR Person matte is not a decodable video");
  EXPECT_TRUE(owned().empty());
}

TEST_F(Mattes, OtherWindowsFindItClosed) {
  const std::string mp4 = video();
  // The second window is given the same package, so the refusals below depend on which window
  // began the session and not on a different folder.
  approvals()->set_window_package("nle-other", root.string());
  const std::uint64_t session = begin();
  EXPECT_EQ(write(session, 0, mp4, "nle-other"), "ERR Matte session is closed");
  EXPECT_EQ(finish(session, "nle-other"), "ERR Matte session is closed");
  // Abort answers null even where it ends nothing. The owner's write and finish that follow show
  // that the session survived it.
  EXPECT_EQ(abort(session, "nle-other"), "null");
  EXPECT_EQ(write(session, 0, mp4), "null");
  EXPECT_TRUE(json::parse_value(finish(session)).ok());
  EXPECT_EQ(owned().size(), 1u);
}

TEST_F(Mattes, HeaderAndChunkRules) {
  const std::uint64_t session = begin();
  // The last value is 2 to the power 64, one more than a 64-bit unsigned number can hold. The
  // others are a hex prefix, a minus sign, a trailing space and an empty text.
  for (const char* bad : {"0x5", "-5", "5 ", "", "18446744073709551616"})
    EXPECT_EQ(write_raw(bad, "0", "x"), "ERR Matte session header is invalid") << bad;
  EXPECT_EQ(write_raw(std::to_string(session), "x", "x"), "ERR Matte position header is invalid");
  // The session value here is a non-ASCII character in UTF-8. It is reported as a missing header,
  // not as an invalid number.
  EXPECT_EQ(write_raw("\xc3\xa9", "0", "x"), "ERR Missing x-vexlo-matte-session header");
  EXPECT_EQ(call_raw("nle_tracking_matte_write", "x", {{"x-vexlo-matte-session", "1"}}),
            "ERR Missing x-vexlo-matte-position header");
  EXPECT_EQ(call("nle_tracking_matte_write", "{}"), "ERR Matte chunks must use raw IPC");
  EXPECT_EQ(write(session, 0, ""), "ERR Matte chunk is empty or exceeds 32 MiB");
  // 32 MiB is 33554432 bytes, and this chunk is one byte longer.
  EXPECT_EQ(write(session, 0, std::string(32 * 1024 * 1024 + 1, 'x')), "ERR Matte chunk is empty or exceeds 32 MiB");
  const std::uint64_t limit = 8ull * 1024 * 1024 * 1024;
  EXPECT_EQ(write(session, limit - 1, "x"), "null");  // ends exactly at 8 GiB
  EXPECT_EQ(write(session, limit, "x"), "ERR Person matte exceeds 8 GiB");
  // The position is 2 to the power 64 minus 2, so adding the 3 bytes wraps round to 1. A limit
  // check on the plain sum would let it through.
  EXPECT_EQ(write(session, UINT64_MAX - 1, "xyz"), "ERR Person matte exceeds 8 GiB");
  EXPECT_EQ(write(999999, 0, "x"), "ERR Matte session is closed");
  EXPECT_EQ(abort(999999), "null");
  EXPECT_EQ(abort(session), "null");
  // The abort took away the partial along with the session.
  EXPECT_TRUE(owned().empty());
}

TEST_F(Mattes, BeginRules) {
  const std::uint64_t first = begin();
  // The asset id becomes part of the file name, and a dot in it is refused.
  EXPECT_EQ(call("nle_tracking_matte_begin", R"({"assetId":"a.b"})"), "ERR Asset cache id is invalid");
  EXPECT_EQ(call("nle_tracking_matte_begin", R"({"assetId":"a"})", "nle-unsaved"),
            "ERR TRACKING_PROJECT_UNSAVED: save the project first");
  // Refusals before the file is made use up no number.
  EXPECT_EQ(begin(), first + 1);
  // A linked media folder would put the matte outside the package.
  stdfs::remove_all(root / "media");
  // The link's target already has an owned folder, so the refusal cannot come from a missing
  // directory.
  stdfs::create_directories(work / "elsewhere" / "owned");
  stdfs::create_directory_symlink(work / "elsewhere", root / "media");
  EXPECT_TRUE(call("nle_tracking_matte_begin", R"({"assetId":"a"})").starts_with("ERR MEDIA_OUTPUT"));
  EXPECT_TRUE(stdfs::is_empty(work / "elsewhere" / "owned"));
}

// While an update preparation holds, a begin, a write and a finish are each
// refused alike and leave every file as it was; once it ends, each goes
// through, and the refused finish left its session to be finished.
TEST_F(Mattes, NothingIsWrittenWhileAnUpdateIsPrepared) {
  const std::string mp4 = video();
  const std::size_t half = mp4.size() / 2;
  const std::uint64_t session = begin("clip-1");
  ASSERT_EQ(write(session, 0, mp4.substr(0, half)), "null");
  const auto partials = owned();
  ASSERT_EQ(partials.size(), 1u);
  const stdfs::path partial = root / "media" / "owned" / partials[0];
  // The same steps run twice, first while the update is being prepared and again after it. The
  // lambdas refer to the test's locals, so they must not outlive it.
  struct Step {
    const char* name;
    std::function<std::string()> run;
  };
  // The order matters in the second run: the write has to supply the other half before the finish,
  // and the replies are checked by these positions.
  const std::vector<Step> steps = {
      {"begin", [&] { return call("nle_tracking_matte_begin", R"({"assetId":"clip-2"})"); }},
      {"write", [&] { return write(session, half, mp4.substr(half)); }},
      {"finish", [&] { return finish(session); }},
  };

  const std::uint64_t operation = prepare_update();
  ASSERT_NE(operation, 0u);
  std::string first;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::string refused = step.run();
    EXPECT_TRUE(refused.starts_with("ERR NLE_UPDATE_PACKAGE_ADMISSION: ")) << refused;
    // Keeps the refusal of begin, and the next two steps must answer with exactly the same text.
    if (first.empty()) first = refused;
    EXPECT_EQ(refused, first);
    EXPECT_EQ(owned(), partials);
    EXPECT_TRUE(read_bytes(partial) == mp4.substr(0, half)) << "the partial changed";
    // The count stays at one because the refused begin opened no session and the refused finish
    // closed none.
    EXPECT_EQ(open_matte_session_count(), 1u);
  }
  end_update_preparation(operation);

  std::vector<std::string> replies;
  for (const Step& step : steps) replies.push_back(step.run());
  // The refused begin made no file and used up no number.
  EXPECT_EQ(replies[0], std::to_string(session + 1));
  EXPECT_EQ(replies[1], "null");
  auto published = json::parse_value(replies[2]);
  ASSERT_TRUE(published.ok()) << replies[2];
  EXPECT_EQ((*published)["probe"]["kind"], "video");
  const std::string matte = partials[0].substr(0, partials[0].size() - 8);
  EXPECT_TRUE(read_bytes(root / "media" / "owned" / matte) == mp4) << "the published matte is not the upload";
  const auto names = owned();
  // The published clip-1 matte and the new clip-2 partial remain, and sorting puts them in that
  // order.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].starts_with("person-matte-clip-1-")) << names[0];
  EXPECT_EQ(names[0], matte);
  EXPECT_TRUE(names[1].starts_with("person-matte-clip-2-") && names[1].ends_with(".mp4.partial")) << names[1];
}

TEST_F(Mattes, PartialsOfAnEarlierRunGo) {
  // This name has the form of a matte partial but belongs to no open session, so the next begin
  // removes it. The webcam file does not have that form and stays.
  write_bytes(root / "media" / "owned" / "person-matte-clip-1-1-1.mp4.partial", "left by a crash");
  write_bytes(root / "media" / "owned" / "webcam-1-1.webm", "someone else's");
  const std::uint64_t open = begin();
  const auto names = owned();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].ends_with("-" + std::to_string(open) + ".mp4.partial")) << names[0];
  EXPECT_EQ(names[1], "webcam-1-1.webm");
  // An open session's partial is not a stray.
  begin();
  // Two open partials and the webcam file make three.
  EXPECT_EQ(owned().size(), 3u);
}

TEST_F(Mattes, AbandonedSessionsEnd) {
  auto now = std::chrono::steady_clock::now();
  // The lambda reads now by reference, so adding to the variable moves the matte clock without any
  // waiting.
  set_matte_clock_for_test([&] { return now; });
  const std::uint64_t idle = begin();
  EXPECT_EQ(write(idle, 0, "abc"), "null");
  now += std::chrono::minutes(29);
  // At 29 minutes the idle session is still within its time, so this begin leaves its partial
  // alone and two files remain.
  const std::uint64_t fresh = begin();
  EXPECT_EQ(owned().size(), 2u);
  now += std::chrono::minutes(2);  // the first is idle for 31 minutes
  EXPECT_EQ(write(idle, 3, "d"), "ERR Matte session is closed");
  // Only the idle session's partial went. The fresh one was begun 2 minutes ago on this clock and
  // stays open.
  EXPECT_EQ(owned().size(), 1u);
  // The window closes.
  close_window_matte_sessions(kEditor);
  EXPECT_EQ(write(fresh, 0, "x"), "ERR Matte session is closed");
  EXPECT_TRUE(owned().empty());
  // The window opens another package.
  const std::uint64_t switched = begin();
  const stdfs::path other = work / "Other.vexlo";
  stdfs::create_directories(other);
  approvals()->add_approved_root(other.string());
  approvals()->set_window_package(kEditor, other.string());
  // A session is bound to the package it was begun in, not just to its window. After the switch it
  // is closed and its partial is gone from the first package.
  EXPECT_EQ(write(switched, 0, "x"), "ERR Matte session is closed");
  EXPECT_TRUE(owned().empty());
  EXPECT_EQ(open_matte_session_count(), 0u);
}

}  // namespace
}  // namespace vexlo::nle::testing
