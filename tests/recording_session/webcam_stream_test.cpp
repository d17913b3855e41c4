// The control bar's webcam stream through the raw-body command path: the
// chunk rules, the finalisation's refusals and its resumable steps, with
// the spool on disk.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>

#include "../commands/main_loop_stand_in.h"
#include "webcam_fixture.h"

namespace vexlo::recording_session::testing {
namespace {

// A file that cannot be opened reads as an empty string, so a comparison with expected content
// fails instead of throwing.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replies are compared as text, so the key order and the lack of spaces have to match the
// command's output exactly.
std::string progress(std::uint64_t session, std::uint64_t bytes) {
  return R"({"sessionId":)" + std::to_string(session) + R"(,"bytesWritten":)" + std::to_string(bytes) + "}";
}

TEST_F(WebcamCommands, ChunksAppendInOrderAndRetriesAreCompared) {
  const std::uint64_t s = start_stream();
  EXPECT_EQ(call("recording_webcam_begin", "{}", "recording-controls"), progress(s, 0)) << "begin again resumes";
  // A chunk's position is the count of bytes confirmed before it, so the reply to one chunk is the
  // position of the next: 0 + 3 = 3, then 3 + 1 = 4.
  EXPECT_EQ(write_at("abc", s, 0), progress(s, 3));
  EXPECT_EQ(write_at("d", s, 3), progress(s, 4));
  // The chunk ends at 4, which is already confirmed, so it is compared with the stored byte and
  // not appended. A control bar that lost a reply can therefore send the chunk again.
  EXPECT_EQ(write_at("d", s, 3), progress(s, 4)) << "an identical retry changes nothing";
  EXPECT_EQ(call("recording_webcam_begin", "{}", "recording-controls"), progress(s, 4));
  EXPECT_EQ(read_all(spool_file()), "abcd");
  // The rows share one stream and run in order. The accepted ones move it on (the plus sign row
  // from 4 to 5, the header case row from 5 to 6), so later rows depend on earlier ones and cannot
  // be reordered freely.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string window;
    std::string reply;
  };
  const std::string sid = std::to_string(s);
  const auto at = [&](const std::string& pos) {
    return std::vector<std::pair<std::string, std::string>>{{"x-vexlo-webcam-session", sid},
                                                            {"x-vexlo-webcam-position", pos}};
  };
  // The overlap row sends four bytes at position 2 with 4 confirmed: "cd" matches what is stored,
  // but "XY" would be new. Such a mixed chunk is refused whole. The overflow row is 2^64, one more
  // than the position's type can hold.
  const Case cases[] = {
      {"out of order", "x", at("5"), "recording-controls", "ERR Camera chunk out of order"},
      {"overlap", "cdXY", at("2"), "recording-controls", "ERR Camera retry overlaps unconfirmed bytes"},
      {"plus sign", "e", at("+4"), "recording-controls", progress(s, 5)},
      {"letter", "f", at("5a"), "recording-controls", "ERR Invalid webcam stream header"},
      {"minus", "f", at("-5"), "recording-controls", "ERR Invalid webcam stream header"},
      {"lone plus", "f", at("+"), "recording-controls", "ERR Invalid webcam stream header"},
      {"empty value", "f", at(""), "recording-controls", "ERR Invalid webcam stream header"},
      {"overflow", "f", at("18446744073709551616"), "recording-controls", "ERR Invalid webcam stream header"},
      {"missing header", "f", {{"x-vexlo-webcam-session", sid}}, "recording-controls",
       "ERR Invalid webcam stream header"},
      {"header names in any case", "f", {{"X-Vexlo-Webcam-Session", sid}, {"X-VEXLO-WEBCAM-POSITION", "5"}},
       "recording-controls", progress(s, 6)},
      {"other session", "g", {{"x-vexlo-webcam-session", "99"}, {"x-vexlo-webcam-position", "6"}},
       "recording-controls", "ERR Camera session missing"},
      {"empty body", "", at("6"), "recording-controls", "ERR Invalid camera chunk size"},
      {"another window", "g", at("6"), "main", "ERR Wrong webcam caller"},
      {"the preview", "g", at("6"), "recording-camera-preview", "ERR Wrong webcam caller"},
  };
  for (const Case& c : cases) EXPECT_EQ(write(c.bytes, c.headers, c.window), c.reply) << c.name;
  EXPECT_EQ(call("recording_webcam_write", "{}", "recording-controls"), "ERR Invalid webcam stream header")
      << "a JSON call carries no headers";
  // Of all the rows only "e" and "f" were stored, so the refusals neither wrote bytes nor moved
  // the position.
  EXPECT_EQ(read_all(spool_file()), "abcdef");

  // 16 MiB is the largest chunk.
  const std::string big(kCameraChunkLimit, 'z');
  EXPECT_EQ(write_at(big, s, 6), progress(s, 6 + kCameraChunkLimit));
  // The position is the right next one, so the single extra byte in the body is the only reason
  // for the refusal.
  EXPECT_EQ(write_at(big + "z", s, 6 + kCameraChunkLimit), "ERR Invalid camera chunk size");

  // A differing retry makes the stream uncertain for good; begin still reports it.
  EXPECT_EQ(write_at("X", s, 0), "ERR Camera retry bytes differ; session retained");
  // Without the uncertain mark this chunk would be accepted, since it starts exactly where the
  // confirmed bytes end.
  EXPECT_EQ(write_at("z", s, 6 + kCameraChunkLimit), "ERR Camera spool is uncertain; native recovery required");
  EXPECT_EQ(call("recording_webcam_begin", "{}", "recording-controls"), progress(s, 6 + kCameraChunkLimit));
  EXPECT_EQ(read_all(spool_file()).substr(0, 6), "abcdef") << "the stored bytes were not overwritten";
}

TEST_F(WebcamCommands, CallersAndOwnerWindows) {
  EXPECT_EQ(call("recording_webcam_begin", "{}", "recording-controls"), "ERR No native recording for camera");
  // No recording is armed either, so the answer shows that the missing window is noticed first.
  windows().handles.erase("recording-controls");
  EXPECT_EQ(call("recording_webcam_begin", "{}", "recording-controls"), "ERR Recording controls missing");
  windows().handles["recording-controls"] = 20;
  // The recording is bound to handle 21 while the control bar has 20. The label alone is not
  // enough: the handle must be the one the recording was armed with.
  ASSERT_TRUE(begin_camera_recording(state->camera, 21, spool).ok()) << "an older controls window";
  EXPECT_EQ(call("recording_webcam_begin", "{}", "recording-controls"), "ERR Wrong camera window");
  EXPECT_FALSE(std::filesystem::exists(spool)) << "nothing was created";
  // Ending generation 1 frees the owner; without this the next begin would be refused as still
  // preserving data.
  ASSERT_TRUE(set_camera_recording_outcome(state->camera, 1, std::nullopt).ok());
  ASSERT_TRUE(begin_camera_recording(state->camera, 20, spool).ok());
  // The recording ends before the control bar opens its stream, and an ended recording accepts no
  // new one.
  ASSERT_TRUE(set_camera_recording_outcome(state->camera, 2, std::nullopt).ok());
  EXPECT_EQ(call("recording_webcam_begin", "{}", "recording-controls"), "ERR Native recording already ended");
}

TEST_F(WebcamCommands, TheStreamEndsAtSixteenGibibytes) {
  const std::uint64_t s = start_stream();
  // A sparse file stands for the bytes already confirmed.
  ASSERT_EQ(::truncate(spool_file().c_str(), static_cast<off_t>(kCameraStreamLimit - 1)), 0);
  {
    // The lock is held for this block only. The write below needs it on another thread, so keeping
    // it any longer would leave the test waiting for a reply that cannot come.
    std::lock_guard l(state->camera.lock);
    // The count has to agree with the length just given to the file, as both describe what has
    // been stored.
    state->camera.stream->confirmed_bytes = kCameraStreamLimit - 1;
  }
  // The chunk ends exactly on the limit, which is still allowed; the next byte is the first one
  // refused.
  EXPECT_EQ(write_at("x", s, kCameraStreamLimit - 1), progress(s, kCameraStreamLimit));
  EXPECT_EQ(write_at("y", s, kCameraStreamLimit), "ERR Camera size limit");
  // The position is the largest 64-bit value, so adding the chunk's one byte wraps to 0 and would
  // look far below the limit. The size is also checked before the order, or the answer would be
  // "out of order".
  EXPECT_EQ(write_at("y", s, 18446744073709551615ull), "ERR Camera size limit") << "an overflowing end";
  std::filesystem::remove(spool_file());
}

TEST_F(WebcamCommands, FinalisationRefusesUntilTheRecordingAndItsBytesAreComplete) {
  const std::uint64_t s = start_stream();
  const std::string webm(40, 'w');
  // The first part stops at 31 bytes so that the finalisation can be tried on a stream that is too
  // short, before the other 9 bytes follow.
  ASSERT_EQ(write_at(webm.substr(0, 31), s, 0), progress(s, 31));
  const auto finalize = [&](std::uint64_t session, std::uint64_t total, const char* window = "recording-controls") {
    return call("recording_webcam_finalize",
                R"({"sessionId":)" + std::to_string(session) + R"(,"totalBytes":)" + std::to_string(total) + "}",
                window);
  };
  EXPECT_EQ(finalize(s, 31), "ERR Native recording still active");
  // The recording is still active here as well, but the caller's window is checked first.
  EXPECT_EQ(finalize(s, 31, "recording-camera-preview"), "ERR Wrong webcam caller");
  EXPECT_EQ(finalize(s + 1, 31), "ERR Wrong camera owner");
  // An outcome without a project ends the recording but leaves nowhere to put the camera file, so
  // the spool is kept.
  ASSERT_TRUE(set_camera_recording_outcome(state->camera, s, std::nullopt).ok());
  EXPECT_EQ(finalize(s, 31), "ERR Camera project is not finalized; spool retained");
  const std::filesystem::path project = data / "Recording.vexlo";
  // A second outcome for the same generation is accepted while its stream is open, and it supplies
  // the project the first one lacked.
  ASSERT_TRUE(set_camera_recording_outcome(state->camera, s, project).ok());
  // The total equals the confirmed count, so it is the length itself that is refused. A stream of
  // 32 bytes is finalised in the test after this one.
  EXPECT_EQ(finalize(s, 31), "ERR Camera final bytes are incomplete; spool retained") << "31 bytes";
  EXPECT_EQ(finalize(s, 35), "ERR Camera final bytes are incomplete; spool retained") << "total != confirmed";
  // Refused finalisations up to here have not sealed the stream, so the missing bytes can still be
  // sent.
  EXPECT_EQ(write_at(webm.substr(31), s, 31), progress(s, 40)) << "the stream stays usable";

  // Without the editor's webcam attachments the spool is sealed and kept.
  const std::filesystem::path file = spool_file();
  EXPECT_EQ(finalize(s, 40), "ERR Webcam attachment is unavailable; spool retained");
  // Position 40 is the correct next one, so only the seal can refuse this chunk. Sealing comes
  // before the attachments are looked for, and it outlasts that refusal.
  EXPECT_EQ(write_at("x", s, 40), "ERR Camera stream is sealed");
  EXPECT_EQ(read_all(file), webm);

  // The commit fails once, then lands; the deletion fails once, then lands.
  auto attachments = std::make_shared<WebcamAttachments>();
  int commits = 0;
  // The first call fails before it touches anything and the second makes the copy. A third would
  // fail in copy_file, because the destination would already exist.
  attachments->commit = [&](const std::filesystem::path& p, const std::filesystem::path& spool_file) -> Status {
    ++commits;
    EXPECT_EQ(p, project);
    EXPECT_EQ(spool_file, file);
    if (commits == 1) return make_error("NLE", "Webcam destination is busy");
    std::filesystem::create_directories(data / "owned");
    std::filesystem::copy_file(spool_file, data / "owned" / "camera.webm");
    return {};
  };
  states.webcam_attachments = attachments;
  // The commit's own message reaches the control bar unchanged, and the sealed spool file stays
  // for the next attempt.
  EXPECT_EQ(finalize(s, 40), "ERR Webcam destination is busy");
  // Deleting a file needs write permission on its folder, not on the file. Taking that away lets
  // the commit succeed and makes only the deletion fail.
  std::filesystem::permissions(spool, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const bool can_refuse = ::access(spool.c_str(), W_OK) != 0;  // not as root
  if (can_refuse) {
    // This call runs the second commit and then stops at the deletion. The commit has to be
    // remembered, so that the next call takes up the deletion alone.
    EXPECT_TRUE(finalize(s, 40).starts_with("ERR Committed camera spool cleanup: ")) << "the file stays";
    EXPECT_TRUE(std::filesystem::exists(file));
  }
  // Write permission is needed again for the deletion below and for the removal of the data folder
  // when the test ends.
  std::filesystem::permissions(spool, std::filesystem::perms::owner_all);
  const std::string done = "\"" + project.string() + "\"";
  EXPECT_EQ(finalize(s, 40), done);
  // The count is 2 on either path: where the folder cannot refuse, the block above is skipped and
  // the second commit happens in the successful call instead.
  EXPECT_EQ(commits, 2) << "the deletion was retried without another commit";
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(read_all(data / "owned" / "camera.webm"), webm);
  EXPECT_EQ(finalize(s, 40), done) << "a repeated call answers the same project";
  // A repeated call is recognised only by the same total. With 41 instead of 40 it is treated as a
  // request for a recording that no longer exists.
  EXPECT_EQ(finalize(s, 41), "ERR Camera recording missing");
  EXPECT_EQ(safety->counts()->leases, 0u) << "the stream's lease was completed";
  EXPECT_FALSE(camera_stream_pending(state->camera));
}

TEST_F(WebcamCommands, TheCommitCopiesWhileTheControlBarIsAnswered) {
  const std::uint64_t s = start_stream();
  ASSERT_EQ(write_at(std::string(32, 'c'), s, 0), progress(s, 32));
  ASSERT_TRUE(set_camera_recording_outcome(state->camera, s, data / "P.vexlo").ok());
  // The commit signals that it has started through the first promise and is held by the second. A
  // promise can be set only once, so a second commit would throw.
  std::promise<void> entered, release;
  auto attachments = std::make_shared<WebcamAttachments>();
  attachments->commit = [&](const std::filesystem::path&, const std::filesystem::path&) -> Status {
    entered.set_value();
    release.get_future().wait();
    return {};
  };
  states.webcam_attachments = attachments;
  // The call blocks until its reply arrives, so it needs its own thread. A deferred launch would
  // not start before get(), and the wait below would never end.
  auto finalizing = std::async(std::launch::async, [&] {
    return call("recording_webcam_finalize", R"({"sessionId":)" + std::to_string(s) + R"(,"totalBytes":32})",
                "recording-controls");
  });
  entered.get_future().wait();
  // The owner's lock is free during the copy: these answer at once.
  EXPECT_EQ(write_at("x", s, 32), "ERR Camera stream is sealed");
  // A sealed stream still reports its progress, so a control bar that begins again during the copy
  // learns how far it got.
  EXPECT_EQ(call("recording_webcam_begin", "{}", "recording-controls"), progress(s, 32));
  EXPECT_EQ(call("recording_webcam_recovery_list", "{}", "main").substr(0, 9), R"([{"id":"w)");
  // The direct call passes no attachments, yet the answer is about the running finalisation: that
  // check comes first, and a second commit cannot start beside the first.
  auto again = finalize_camera_stream(state->camera, 20, s, 32, nullptr);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, "Camera finalization is already running");
  release.set_value();
  EXPECT_EQ(finalizing.get(), "\"" + (data / "P.vexlo").string() + "\"");
}

// A quick recording keeps no project: its camera's finalisation seals the
// spool and leaves it there, answers no project, and frees the owner for
// the next recording. Only a real failure is still refused.
TEST_F(WebcamCommands, AQuickRecordingsCameraEndsSealedInTheSpool) {
  const std::uint64_t s = start_stream();
  const std::string webm(40, 'q');
  ASSERT_EQ(write_at(webm, s, 0), progress(s, 40));
  auto attachments = std::make_shared<WebcamAttachments>();
  attachments->commit = [](const std::filesystem::path&, const std::filesystem::path&) -> Status {
    ADD_FAILURE() << "nothing is committed";
    return {};
  };
  states.webcam_attachments = attachments;
  const auto finalize = [&](std::uint64_t total) {
    return call("recording_webcam_finalize",
                R"({"sessionId":)" + std::to_string(s) + R"(,"totalBytes":)" + std::to_string(total) + "}",
                "recording-controls");
  };
  // The path is taken while the stream exists, because spool_file() gives an empty path when there
  // is none.
  const std::filesystem::path file = spool_file();
  // This takes the place of an outcome with a project: it ends the recording and makes the later
  // finalisation stop after the seal.
  ASSERT_TRUE(keep_camera_recording_in_spool(state->camera, s).ok());
  EXPECT_TRUE(camera_owner_busy(state->camera)) << "until the control bar has sent everything";
  // Keeping the file in the spool does not relax the byte check: 39 is not the confirmed 40, so
  // the stream is not sealed yet.
  EXPECT_EQ(finalize(39), "ERR Camera final bytes are incomplete; spool retained");
  // The reply is an empty JSON string and not null, so the control bar gets a string here as it
  // does for a project.
  EXPECT_EQ(finalize(40), R"("")");
  EXPECT_EQ(finalize(40), R"("")") << "a repeated call answers the same";
  EXPECT_EQ(read_all(file), webm) << "the recording stays in the spool";
  EXPECT_EQ(call("recording_webcam_recovery_list", "{}", "main"),
            R"([{"id":")" + file.filename().string() + R"(","bytes":40}])");
  EXPECT_FALSE(camera_owner_busy(state->camera)) << "the next recording may start";
  EXPECT_EQ(safety->counts()->leases, 0u) << "the stream's lease was completed";
  auto next = begin_camera_recording(state->camera, windows().handles.at("recording-controls"), spool);
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(*next, s + 1);
  // The next recording's project is its own: nothing of the last one's
  // keeping remains.
  ASSERT_TRUE(set_camera_recording_outcome(state->camera, *next, std::nullopt).ok());
  // The mark lives on the owner and not on the stream. Left set, it would make the next
  // recording's finalisation skip its commit.
  EXPECT_FALSE(state->camera.keep_in_spool);
}

// The chunks wait on the camera file (here its owner, held by the test as
// the finish or an update's close holds it) off the main loop, which goes
// on answering; sent back to back without waiting for replies, they reach
// the file in the order sent, each answered with the bytes confirmed so far.
TEST_F(WebcamCommands, MainLoopAnswersWhileChunksWaitAndTheyLandInOrder) {
  using commands::testing::dispatch_on;
  // The stream is opened before the lock is taken below, since opening it needs the camera's owner
  // too.
  const std::uint64_t s = start_stream();
  commands::testing::add_loop_ping(table);
  commands::testing::LoopReplies replies;
  // As many threads as the program's pool has, where chunks taken in any
  // order would be refused as out of order.
  constexpr int kChunks = 24;
  std::string expected;
  {
    commands::testing::MainLoopStandIn loop;
    // Declared after the loop, the lock is released before the loop is torn down, even if an
    // assertion leaves the block early.
    std::unique_lock held(state->camera.lock);
    std::uint64_t position = 0;
    for (int i = 0; i < kChunks; ++i) {
      // Lengths run 1 to 5 and start over, and each chunk has its own letter from a to x, so a
      // swapped, lost or doubled chunk shows in the file. The 24 chunks add up to 70 bytes.
      const std::string bytes(1 + i % 5, static_cast<char>('a' + i));
      commands::RawBody body{bytes, {{"x-vexlo-webcam-session", std::to_string(s)},
                                     {"x-vexlo-webcam-position", std::to_string(position)}}};
      dispatch_on(loop, dispatcher, replies, std::to_string(i), "recording_webcam_write", commands::Payload(body),
                  "recording-controls");
      // The position advances when a chunk is sent, not when it is confirmed: 0, 1, 3, 6, 10, 15
      // and so on. A chunk that overtook another would therefore be refused as out of order.
      position += bytes.size();
      expected += bytes;
    }
    // The ping goes out behind all 24 chunks, so an answer means that none of them is blocking the
    // loop.
    dispatch_on(loop, dispatcher, replies, "ping", commands::testing::kLoopPing, json::Value::object(), "main");
    auto ping = replies.wait_for("ping", std::chrono::seconds(20));
    EXPECT_TRUE(ping && ping->data == "\"pong\"") << "the main loop did not answer while a chunk waited";
    // This is checked while the lock is still held; after the release a reply to the first chunk
    // could arrive at any moment.
    EXPECT_FALSE(replies.now("0").has_value()) << "a chunk answered while the camera was held";
    // The chunks can go on only from here, so waiting for their replies any earlier would not end.
    held.unlock();
    std::uint64_t confirmed = 0;
    for (int i = 0; i < kChunks; ++i) {
      auto reply = replies.wait_for(std::to_string(i));
      ASSERT_TRUE(reply.has_value()) << i;
      confirmed += 1 + i % 5;
      // Each reply has to give the total up to its own chunk (1, 3, 6, 10, 15, 16), so taking the
      // chunks in another order or answering them all with the final 70 would fail.
      EXPECT_EQ(reply->data, progress(s, confirmed)) << "chunk " << i;
    }
  }
  // spool_file() takes the camera's lock itself, so it is called only after the block that held
  // the lock has ended.
  EXPECT_EQ(read_all(spool_file()), expected);
}

}  // namespace
}  // namespace vexlo::recording_session::testing
