// The tracking model catalogue, its verified files and their download from
// a loopback HTTPS server, through the commands.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include "model_server.h"
#include "tracking_fixture.h"
#include "vexlo/models/model_lease.h"

namespace vexlo::nle::testing {

using vexlo::jobs::JobProgress;
using vexlo::nle::tracking::TrackingModelOverrides;
using vexlo::nle::tracking::set_tracking_model_overrides;
using vexlo::nle::tracking::tracking_model_overrides;

namespace {

// Checks the model catalogue, the digest check of files on disk and the download job, by sending
// commands and then reading the replies, the job records and the model folder. One loopback
// server, started on the first call here, serves the whole program. A test chooses how the server
// behaves by changing the process-wide catalogue overrides, which the fixture sets before each
// test and clears after it. The request log is shared too, so request counts are compared with one
// read earlier in the same test.
TrackingModelServer& server() {
  static TrackingModelServer s(scratch_dir("tracking-model-server"));
  return s;
}

// Starts each test with the face model's row pointing at the good bundle, with that bundle's size
// and digest. The destructor drops the overrides so that no test inherits another's server mode.
struct TrackingModels : TrackingFixture {
  TrackingModels() { server().use("exact"); }
  ~TrackingModels() override { set_tracking_model_overrides(std::nullopt); }

  stdfs::path models() const { return data / "vexlo" / "models" / "mediapipe"; }
  stdfs::path face() const { return models() / "face_landmarker.task"; }
  json::Value listing() { return json::parse_value(call("nle_tracking_models", "{}")).value(); }
  // Asks for a new listing on each call, so the row shows the state of the disk at that moment. An
  // id that is not listed gives a null value.
  json::Value row(const std::string& id) {
    for (const auto& r : listing())
      if (r["id"] == id) return r;
    return {};
  }
  // Expects the job's record as a JSON object and fails the test on an error text. Tests that want
  // a refusal use call directly.
  json::Value start(const std::string& id) {
    const std::string reply = call("nle_download_tracking_model", R"({"modelId":")" + id + R"("})");
    auto v = json::parse_value(reply);
    EXPECT_TRUE(v.ok() && v->is_object()) << reply;
    return v.ok() ? *v : json::Value();
  }
  // Polls every 10 ms until the job reaches one of the given phases, with no time limit. Pass all
  // the phases the job may end in, or a job that ends otherwise keeps the loop going. A job that
  // cannot be found gives an empty record.
  JobProgress wait_for(const std::string& job_id, std::initializer_list<std::string_view> phases) {
    for (;;) {
      auto p = state->get_job(job_id);
      if (!p.ok()) return {};
      for (auto phase : phases)
        if (p->phase == phase) return *p;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  JobProgress finish(const std::string& id) {
    json::Value job = start(id);
    return wait_for(job["jobId"].get<std::string>(), {"completed", "failed", "cancelled"});
  }
  // Lists whatever lies in the model folder besides the face model itself, which is how a
  // temporary download file left behind would show up. A folder that does not exist counts as
  // empty.
  std::vector<stdfs::path> leftovers() const {
    std::vector<stdfs::path> out;
    std::error_code ec;
    for (auto& e : stdfs::directory_iterator(models(), ec))
      if (e.path().filename() != "face_landmarker.task") out.push_back(e.path());
    return out;
  }
  // Sets the file's last-write time `seconds` before now.
  static void age(const stdfs::path& p, int seconds) {
    stdfs::last_write_time(p, stdfs::file_time_type::clock::now() - std::chrono::seconds(seconds));
  }
};

TEST_F(TrackingModels, ListsSevenInOrderWithTheirKeys) {
  // Drops the overrides set by the fixture, so the list shows the built-in addresses, sizes and
  // digests.
  set_tracking_model_overrides(std::nullopt);
  json::Value list = listing();
  ASSERT_EQ(list.size(), 7u);
  const std::vector<std::string> ids = {"hand_landmarker",      "face_landmarker",           "pose_landmarker_full",
                                        "pose_landmarker_lite", "selfie_multiclass_256x256", "selfie_segmenter",
                                        "efficientdet_lite0"};
  const std::vector<std::uint64_t> sizes = {7819105, 3758596, 9398198, 5777746, 16371837, 249537, 7254339};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(list[i]["id"], ids[i]);
    EXPECT_EQ(list[i]["byteLength"].get<std::uint64_t>(), sizes[i]);
    EXPECT_EQ(list[i]["downloaded"], false);
    // A SHA-256 digest is 32 bytes, which makes 64 hex digits.
    EXPECT_EQ(list[i]["sha256"].get<std::string>().size(), 64u);
    EXPECT_TRUE(list[i]["url"].get<std::string>().starts_with("https://storage.googleapis.com/mediapipe-models/"));
  }
  // The keys in the record's order, as the reply's text has them.
  const std::string text = call("nle_tracking_models", "{}");
  // Each search starts where the previous key was found, so a key that comes too early in the text
  // is not found and fails the check. A parsed object would not show the order.
  std::size_t at = 0;
  for (const char* key : {"id", "kind", "name", "fileName", "url", "byteLength", "sha256", "downloaded"}) {
    const std::size_t next = text.find(std::string("\"") + key + "\":", at);
    EXPECT_NE(next, std::string::npos) << key;
    at = next;
  }
  EXPECT_EQ(list[1]["name"], "Face Landmarker (float16 v1)");
  EXPECT_EQ(list[0]["kind"], "hands");
  EXPECT_EQ(list[1]["url"],
            "https://storage.googleapis.com/mediapipe-models/face_landmarker/face_landmarker/float16/1/"
            "face_landmarker.task");
  EXPECT_EQ(call("nle_tracking_model_bytes", R"({"modelId":"face_landmarker"})"),
            "ERR TRACKING_MODEL_MISSING: face_landmarker");
  // Only the first letter's case differs from a real id, so ids are matched exactly.
  EXPECT_EQ(call("nle_tracking_model_bytes", R"({"modelId":"Face_landmarker"})"), "ERR Unknown tracking model");
}

TEST_F(TrackingModels, VerifiedFileIsListedAndServed) {
  const std::string good = read_bytes(server().model());
  write_bytes(face(), good);
  EXPECT_EQ(row("face_landmarker")["downloaded"], true);
  EXPECT_EQ(call("nle_tracking_model_bytes", R"({"modelId":"face_landmarker"})"), good);
  // Same size, other bytes.
  std::string other = good;
  // Flips a single bit, which leaves the size right and only the digest wrong.
  other[100] ^= 1;
  write_bytes(face(), other);
  EXPECT_EQ(row("face_landmarker")["downloaded"], false);
  EXPECT_EQ(call("nle_tracking_model_bytes", R"({"modelId":"face_landmarker"})"),
            "ERR TRACKING_MODEL_MISSING: face_landmarker");
  // A folder of the model's name.
  stdfs::remove(face());
  // A folder at the model's path must be listed as not downloaded, not treated as a file to hash.
  stdfs::create_directories(face());
  EXPECT_EQ(row("face_landmarker")["downloaded"], false);
}

TEST_F(TrackingModels, CapitalDigestStillMatches) {
  std::string upper = server().sha256();
  // The cast to unsigned char is needed because std::toupper is undefined for negative char
  // values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Starts from the overrides in force, so the host and the size stay as they were and only the
  // digest's letter case changes.
  TrackingModelOverrides o = tracking_model_overrides().value();
  o.rows["face_landmarker"].sha256 = upper;
  set_tracking_model_overrides(o);
  write_bytes(face(), read_bytes(server().model()));
  EXPECT_EQ(row("face_landmarker")["downloaded"], true);
}

TEST_F(TrackingModels, ChangedAfterCachingIsRefusedByItsFreshDigest) {
  const std::string good = read_bytes(server().model());
  write_bytes(face(), good);
  age(face(), 10);
  // The time is read back after ageing, since the file system may store it more coarsely than it
  // was set. Putting this exact value back later makes the changed file look like the remembered
  // one.
  const auto when = stdfs::last_write_time(face());
  EXPECT_EQ(row("face_landmarker")["downloaded"], true);  // now remembered
  std::string other = good;
  other[5000] ^= 1;
  write_bytes(face(), other);
  // Writing the file gave it a new time. With the old time back and the length unchanged, only the
  // content differs from what the listing remembers.
  stdfs::last_write_time(face(), when);
  // The listing trusts what it remembers; the bytes are hashed afresh.
  EXPECT_EQ(row("face_landmarker")["downloaded"], true);
  EXPECT_EQ(call("nle_tracking_model_bytes", R"({"modelId":"face_landmarker"})"),
            "ERR TRACKING_MODEL_MISSING: face_landmarker");
  // A file that changed size has a new key and is hashed again.
  write_bytes(face(), other + "x");
  EXPECT_EQ(row("face_landmarker")["downloaded"], false);
}

TEST_F(TrackingModels, DownloadInstallsWithAProgressEventPerChunk) {
  const std::uint64_t before = server().requests();
  JobProgress done = finish("face_landmarker");
  EXPECT_EQ(done.phase, "completed") << done.error.value_or("");
  EXPECT_EQ(read_bytes(face()), read_bytes(server().model()));
  // The job reports the path with links resolved, so the expected folder is made canonical before
  // the comparison.
  EXPECT_EQ(done.output_path.value_or(""), stdfs::canonical(models()).string() + "/face_landmarker.task");
  EXPECT_EQ(server().requests(), before + 1);
  EXPECT_TRUE(leftovers().empty());
  // Each chunk's event carries a larger count; the last is the whole file.
  std::vector<double> counts;
  for (const std::string& e : host.events()) {
    if (!e.starts_with("nle-job-progress ")) continue;
    // 17 is the length of "nle-job-progress " with its space, and the JSON payload starts right
    // after it.
    auto v = json::parse_value(e.substr(17)).value();
    if (v["kind"] != "tracking-model") continue;
    EXPECT_EQ(v["backend"], "mediapipe");
    // Running events that still report zero bytes are left out, so the strict growth checked below
    // begins with the first chunk.
    if (v["phase"] == "running" && v["completed"].get<double>() > 0) counts.push_back(v["completed"].get<double>());
  }
  ASSERT_GE(counts.size(), 2u);
  for (std::size_t i = 1; i < counts.size(); ++i) EXPECT_GT(counts[i], counts[i - 1]);
  EXPECT_EQ(counts.back(), static_cast<double>(server().size()));
  // Installed: completed at once, no request.
  json::Value again = start("face_landmarker");
  EXPECT_EQ(again["phase"], "completed");
  EXPECT_EQ(again["outputPath"], done.output_path.value_or(""));
  EXPECT_EQ(server().requests(), before + 1);
}

// Pairs a server mode with the start of the error it must cause. Only the start is compared,
// because the download error goes on with details of the failure.
struct BadServer {
  const char* mode;
  const char* error_start;
};

TEST_F(TrackingModels, BadServersLeaveNothingAndTouchNothing) {
  const BadServer cases[] = {
      {"missing", "Download tracking model: "},
      {"long", "Tracking model exceeded its expected size"},
      {"corrupt", "Tracking model checksum mismatch"},
  };
  // Each of the three modes runs once with an empty model folder and once over an existing file,
  // six downloads in all.
  for (bool old_file : {false, true}) {
    for (const BadServer& c : cases) {
      SCOPED_TRACE(std::string(c.mode) + (old_file ? " over an old file" : ""));
      server().use(c.mode);
      // Clears the folder so that a file left by the previous round cannot affect this one.
      stdfs::remove_all(models());
      if (old_file) {
        write_bytes(face(), "an older model, wrong but in place");
        // Dates the file 100 seconds back, so a rewrite during the failed download would show as a
        // newer time even if the bytes were the same.
        age(face(), 100);
      }
      const auto before = old_file ? stdfs::last_write_time(face()) : stdfs::file_time_type{};
      JobProgress done = finish("face_landmarker");
      EXPECT_EQ(done.phase, "failed");
      EXPECT_TRUE(done.error.value_or("").starts_with(c.error_start)) << done.error.value_or("");
      // A failed job reports 0 bytes even after data has arrived. In the corrupt mode the whole
      // body comes, with the right size and one wrong byte, before the digest refuses it.
      EXPECT_EQ(done.completed, 0);
      EXPECT_TRUE(leftovers().empty());
      if (old_file) {
        EXPECT_EQ(read_bytes(face()), "an older model, wrong but in place");
        EXPECT_EQ(stdfs::last_write_time(face()), before);
      } else {
        EXPECT_FALSE(stdfs::exists(face()));
      }
    }
  }
}

TEST_F(TrackingModels, NoNetworkFailsTheJob) {
  // Keeps the fixture's rows and certificate and changes only the host, so the failure comes from
  // the connection.
  TrackingModelOverrides o = tracking_model_overrides().value();
  o.host = "https://127.0.0.1:9";  // nothing listens there
  set_tracking_model_overrides(o);
  JobProgress done = finish("face_landmarker");
  EXPECT_EQ(done.phase, "failed");
  EXPECT_TRUE(done.error.value_or("").starts_with("Download tracking model: ")) << done.error.value_or("");
  EXPECT_TRUE(leftovers().empty());
  // Series and the listing go on without models.
  EXPECT_EQ(call("nle_tracking_list", "{}"), "[]");
  EXPECT_EQ(row("face_landmarker")["downloaded"], false);
}

TEST_F(TrackingModels, ShortBodyNamesBothSizes) {
  // With no generated rows the face model keeps the catalogue's size of 3758596 bytes, while the
  // server sends a file of 1000. Both numbers must appear in the error.
  server().use("thousand", {});
  JobProgress done = finish("face_landmarker");
  EXPECT_EQ(done.phase, "failed");
  EXPECT_EQ(done.error.value_or(""), "Tracking model size mismatch: expected 3758596, received 1000");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(TrackingModels, CancelEndsCancelledAndSecondStartIsBusy) {
  // The slow body keeps the job running long enough for the second start and the cancel to meet
  // it.
  server().use("trickle");
  json::Value job = start("face_landmarker");
  const std::string id = job["jobId"].get<std::string>();
  EXPECT_EQ(job["phase"], "queued");
  // The first job holds the model, so a second start is refused and does not join the running
  // download.
  EXPECT_EQ(call("nle_download_tracking_model", R"({"modelId":"face_landmarker"})"), "ERR Caption model is busy");
  // Let some bytes arrive, then cancel.
  for (;;) {
    auto p = state->get_job(id);
    // A count above zero shows that the transfer has begun, so the cancel reaches a running
    // download and not a queued job.
    if (p.ok() && p->completed > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(call("nle_cancel_job", R"({"jobId":")" + id + R"("})"), "null");
  // Waits for any of the three ends, so a job that ends the wrong way fails the check below and
  // does not hang the test.
  JobProgress done = wait_for(id, {"completed", "failed", "cancelled"});
  // Reported, not asserted: a loaded machine decides the figure.
  std::printf("cancel to its end: %lld ms\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now() - asked).count()));
  EXPECT_EQ(done.phase, "cancelled");
  EXPECT_FALSE(done.error.has_value());
  EXPECT_EQ(done.completed, 0);
  EXPECT_FALSE(stdfs::exists(face()));
  EXPECT_TRUE(leftovers().empty());
  // The reservation must end with the job, or later downloads would be refused as busy. It is
  // looked up by the resolved path, and std::filesystem::canonical needs the folder to exist.
  EXPECT_FALSE(models::model_reserved(stdfs::canonical(models()) / "face_landmarker.task"));
}

TEST_F(TrackingModels, FrozenJobsRegisterNothing) {
  // The result stays in a local variable while the command runs, and the command must be refused
  // before it registers a job.
  auto freeze = state->update_gate()->freeze_nle_jobs_for_update();
  ASSERT_TRUE(freeze.ok());
  EXPECT_EQ(call("nle_download_tracking_model", R"({"modelId":"face_landmarker"})"), "ERR NLE_UPDATE_JOBS_FROZEN");
  EXPECT_EQ(state->job_count(), 0u);
}

TEST_F(TrackingModels, RefusalsBeforeAnyJob) {
  // "hand" is only the beginning of a real id, and a partial id is not accepted.
  EXPECT_EQ(call("nle_download_tracking_model", R"({"modelId":"hand"})"), "ERR Unknown tracking model");
  // Puts a folder where the model file would go. The command refuses this at once, so the error is
  // its reply and not the end of a failed job.
  stdfs::create_directories(face());
  const std::string got = call("nle_download_tracking_model", R"({"modelId":"face_landmarker"})");
  EXPECT_EQ(got, "ERR Caption model target is not a regular file");
  EXPECT_EQ(state->job_count(), 0u);
}

}  // namespace
}  // namespace vexlo::nle::testing
