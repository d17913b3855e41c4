// The caption model store end to end: the listing, the download job against
// a loopback HTTPS server in every way a server can go wrong, busy models,
// queueing, cancellation, deletion, and a download killed half way.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "model_fixture.h"
#include "vexlo/core/error_text.h"
#include "vexlo/core/io_error.h"
#include "vexlo/nle/captions/model_catalogue.h"
#include "vexlo/nle/captions/model_lease.h"
#include "vexlo/nle/captions/model_store_ops.h"

namespace vexlo::nle {

using vexlo::jobs::JobProgress;
using vexlo::nle::captions::caption_model_recovery_message;
using vexlo::nle::captions::caption_model_reserved;
using vexlo::nle::captions::delete_caption_model;
using vexlo::nle::captions::find_caption_model;
using vexlo::nle::captions::list_caption_models;
using vexlo::nle::captions::release_caption_model_lease;
using vexlo::nle::captions::reserve_caption_model_operation;

namespace {

namespace stdfs = std::filesystem;
using testing::model_server;
using testing::read_bytes;
using testing::write_bytes;

struct CaptionModels : testing::CaptionModelFixture {
  void SetUp() override { ASSERT_TRUE(model_server().running()); }
  json::Value start(const std::string& id) {
    const std::string reply = call("nle_download_caption_model", R"({"modelId":")" + id + "\"}");
    EXPECT_FALSE(reply.starts_with("ERR")) << reply;
    return json::Value::parse(reply.starts_with("ERR") ? "{}" : reply);
  }
};

TEST_F(CaptionModels, EmptyProfileListsFourModelsNoneDownloaded) {
  const std::string reply = call("nle_get_caption_models", "{}");
  EXPECT_EQ(reply,
            "[{\"id\":\"tiny\",\"name\":\"Быстрая\",\"description\":\"78 МБ · быстрый черновик\",\"byteLength\":77691713,"
            "\"sha1\":\"bd577a113a864445d4c299885e0cb97d4ba92b5f\",\"downloaded\":false,\"path\":null},"
            "{\"id\":\"base\",\"name\":\"Base\",\"description\":\"148 МБ · совместимость со старыми заданиями\","
            "\"byteLength\":147951465,\"sha1\":\"465707469ff3a37a2b9b8d8f89f2f99de7299dac\",\"downloaded\":false,"
            "\"path\":null},"
            "{\"id\":\"small\",\"name\":\"Сбалансированная\",\"description\":\"488 МБ · обычная транскрибация\","
            "\"byteLength\":487601967,\"sha1\":\"55356645c2b361a969dfd0ef2c5a50d530afd8d5\",\"downloaded\":false,"
            "\"path\":null},"
            "{\"id\":\"large-v3-turbo-q8_0\",\"name\":\"Более точная\",\"description\":\"874 МБ · Large-v3 Turbo Q8_0\","
            "\"byteLength\":874188075,\"sha1\":\"01bf15bedffe9f39d65c1b6ff9b687ea91f59e0e\",\"downloaded\":false,"
            "\"path\":null}]");
  // Every row names the digest its file verifies against: 40 lowercase
  // hexadecimal digits, so no model is one that can be downloaded but never
  // used.
  for (const json::Value& row : json::Value::parse(reply)) {
    const std::string sha1 = row["sha1"].get<std::string>();
    EXPECT_EQ(sha1.size(), 40u) << row["id"].get<std::string>();
    EXPECT_EQ(sha1.find_first_not_of("0123456789abcdef"), std::string::npos) << row["id"].get<std::string>();
  }
}

TEST_F(CaptionModels, ListingCountsOnlyAVerifyingFile) {
  model_server().use("exact");
  const std::string model = read_bytes(model_server().model());
  const auto tiny_of = [&] { return json::Value::parse(call("nle_get_caption_models", "{}"))[0]; };
  write_bytes(models() / "ggml-tiny.bin", model);
  auto listed = tiny_of();
  EXPECT_EQ(listed["downloaded"], true);
  EXPECT_EQ(listed["path"], stdfs::canonical(models() / "ggml-tiny.bin").string());
  EXPECT_EQ(listed["byteLength"], model_server().size());

  write_bytes(models() / "ggml-tiny.bin", model.substr(0, model.size() - 1));
  EXPECT_EQ(tiny_of()["downloaded"], false);
  std::string changed = model;
  changed[changed.size() / 3] ^= 1;
  write_bytes(models() / "ggml-tiny.bin", changed);
  listed = tiny_of();
  EXPECT_EQ(listed["downloaded"], false);
  EXPECT_TRUE(listed["path"].is_null());
}

TEST_F(CaptionModels, DownloadRunsThroughEveryPhaseAndVerifies) {
  model_server().use("exact");
  json::Value job = start("tiny");
  EXPECT_EQ(job["kind"], "caption-model");
  EXPECT_EQ(job["backend"], "whisper.cpp");
  EXPECT_EQ(job["phase"], "queued");
  EXPECT_EQ(job["total"], model_server().size());
  const JobProgress done = wait_for_end(job["jobId"].get<std::string>());
  ASSERT_EQ(done.phase, "completed") << done.error.value_or("");
  const stdfs::path file = stdfs::canonical(models() / "ggml-tiny.bin");
  EXPECT_EQ(done.output_path, file.string());
  EXPECT_EQ(done.completed, done.total);
  EXPECT_EQ(read_bytes(file), read_bytes(model_server().model()));
  EXPECT_EQ(phases_of(done.job_id),
            (std::vector<std::string>{"queued", "running", "validating", "publishing", "completed"}));
  EXPECT_TRUE(partials().empty());
  EXPECT_FALSE(caption_model_reserved(file));

  // A start for a model already in place completes at once.
  json::Value again = start("tiny");
  EXPECT_EQ(again["phase"], "completed");
  EXPECT_EQ(again["outputPath"], file.string());
}

// The data folder reached through a link, in a folder whose name is not
// UTF-8: the job names the model by its canonical path, as text with the
// byte that is not UTF-8 replaced, both when it downloads the model and when
// it finds it in place.
TEST_F(CaptionModels, TheJobNamesTheModelByItsCanonicalPathAsText) {
  model_server().use("exact");
  const stdfs::path odd = data / "caf\xff";
  stdfs::create_directories(odd);
  const stdfs::path linked = data.parent_path() / (data.filename().string() + "-linked");
  stdfs::remove(linked);
  stdfs::create_directory_symlink(odd, linked);
  ::setenv("XDG_DATA_HOME", linked.c_str(), 1);
  const std::string file =
      (stdfs::canonical(data) / "caf\xEF\xBF\xBD" / "vexlo" / "models" / "whisper" / "ggml-tiny.bin").string();
  const JobProgress done = wait_for_end(start("tiny")["jobId"].get<std::string>());
  ASSERT_EQ(done.phase, "completed") << done.error.value_or("");
  EXPECT_EQ(done.output_path, file);
  EXPECT_EQ(start("tiny")["outputPath"], file);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  stdfs::remove(linked);
}

TEST_F(CaptionModels, ABadDownloadNeverReplacesAGoodModel) {
  const std::string good = read_bytes(model_server().model());
  const std::string n = std::to_string(model_server().size());
  const std::string n1 = std::to_string(model_server().size() + 1);
  const std::string n_1 = std::to_string(model_server().size() - 1);
  struct Case {
    std::string mode;
    std::string error;  // a prefix for the client's texts
  };
  const Case cases[] = {
      {"long", "Caption model exceeded expected size: expected " + n + ", received at least " + n1},
      {"short", "Caption model size mismatch: expected " + n + ", received " + n_1},
      {"corrupt", "Caption model checksum mismatch"},
      {"missing", "Download caption model: "},
      {"to-http", "Download caption model: "},
  };
  for (const auto& c : cases) {
    for (bool old_model : {false, true}) {
      SCOPED_TRACE(c.mode + (old_model ? " over a good model" : ""));
      stdfs::remove_all(models());
      // The "good" model here differs from the served one only in the
      // digest the catalogue expects: the old file is what must survive.
      std::string old = good;
      old[10] ^= 1;
      if (old_model) write_bytes(models() / "ggml-tiny.bin", old);
      model_server().use(c.mode);
      json::Value job = start("tiny");
      const JobProgress done = wait_for(job["jobId"].get<std::string>(), {"completed", "failed", "cancelled"});
      EXPECT_EQ(done.phase, "failed");
      EXPECT_TRUE(done.error.value_or("").starts_with(c.error)) << done.error.value_or("");
      if (c.error.ends_with(": ")) {
        EXPECT_GT(done.error.value_or("").size(), c.error.size());
      }
      if (old_model) EXPECT_EQ(read_bytes(models() / "ggml-tiny.bin"), old);
      else EXPECT_FALSE(stdfs::exists(models() / "ggml-tiny.bin"));
      EXPECT_TRUE(partials().empty());
    }
  }
}

TEST_F(CaptionModels, BusyModelsAreRefusedOthersQueueAndCancelLeavesNothing) {
  model_server().use("trickle");
  json::Value tiny = start("tiny");
  const std::string tiny_id = tiny["jobId"].get<std::string>();
  wait_for(tiny_id, {"running"});
  EXPECT_EQ(call("nle_download_caption_model", R"({"modelId":"tiny"})"), "ERR Caption model is busy");
  EXPECT_EQ(call("nle_delete_caption_model", R"({"modelId":"tiny"})"), "ERR Caption model is busy");
  EXPECT_EQ(call("nle_download_caption_model", R"({"modelId":"tinY"})"), "ERR Unknown caption model");

  json::Value base = start("base");
  const std::string base_id = base["jobId"].get<std::string>();
  // Wait until bytes arrive for tiny; base must still wait its turn.
  while (state->get_job(tiny_id)->completed == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(state->get_job(base_id)->phase, "queued");

  ASSERT_TRUE(state->cancel_job(app, tiny_id).ok());
  JobProgress cancelled = wait_for(tiny_id, {"completed", "failed", "cancelled"});
  EXPECT_EQ(cancelled.phase, "cancelled");
  EXPECT_FALSE(cancelled.error.has_value());
  EXPECT_FALSE(stdfs::exists(models() / "ggml-tiny.bin"));

  wait_for(base_id, {"running", "completed", "failed", "cancelled"});
  ASSERT_TRUE(state->cancel_job(app, base_id).ok());
  EXPECT_EQ(wait_for(base_id, {"completed", "failed", "cancelled"}).phase, "cancelled");
  EXPECT_TRUE(partials().empty());
  EXPECT_FALSE(caption_model_reserved(stdfs::canonical(models()) / "ggml-tiny.bin"));
}

TEST_F(CaptionModels, DeletionWritesTheMarkerFirstAndWaitsForUpdates) {
  model_server().use("exact");
  const stdfs::path model = models() / "ggml-tiny.bin";
  EXPECT_EQ(call("nle_delete_caption_model", R"({"modelId":"tiny"})"), "null");
  EXPECT_TRUE(stdfs::exists(models() / "ggml-tiny.legacy-imported"));

  write_bytes(model, read_bytes(model_server().model()));
  stdfs::remove(models() / "ggml-tiny.legacy-imported");
  // The marker is written before the file goes: a marker that cannot be
  // written keeps the model.
  if (::geteuid() != 0) {
    ::chmod(models().c_str(), 0500);
    const std::string refused = call("nle_delete_caption_model", R"({"modelId":"tiny"})");
    ::chmod(models().c_str(), 0700);
    EXPECT_TRUE(refused.starts_with("ERR Save caption recovery state: ")) << refused;
    EXPECT_TRUE(stdfs::exists(model));
  }

  // Held by another operation (a caption generation): busy.
  auto lease = reserve_caption_model_operation(model, *safety);
  ASSERT_TRUE(lease.ok()) << text_of_error(lease.error());
  EXPECT_EQ(call("nle_delete_caption_model", R"({"modelId":"tiny"})"), "ERR Caption model is busy");
  ASSERT_TRUE(release_caption_model_lease(std::move(*lease)).ok());

  auto generation = gate->prepare_update_standalone_inventory();
  ASSERT_TRUE(generation.ok());
  EXPECT_EQ(call("nle_delete_caption_model", R"({"modelId":"tiny"})"), "ERR NLE_UPDATE_STANDALONE_FROZEN");
  EXPECT_EQ(call("nle_get_caption_models", "{}"), "ERR NLE_UPDATE_STANDALONE_FROZEN");
  ASSERT_TRUE(gate->release_update_standalone_inventory(*generation).ok());

  EXPECT_EQ(call("nle_delete_caption_model", R"({"modelId":"tiny"})"), "null");
  EXPECT_FALSE(stdfs::exists(model));
  EXPECT_TRUE(stdfs::exists(models() / "ggml-tiny.legacy-imported"));
  EXPECT_EQ(call("nle_delete_caption_model", R"({"modelId":"huge"})"), "ERR Unknown caption model");
}

// Each refusal keeps its text and says by its code which step refused: the
// caption family's own (the catalogue, the listing) or the model store's
// beneath it (a model another operation holds).
TEST_F(CaptionModels, RefusalsCarryTheirStepsCodes) {
  model_server().use("exact");
  const stdfs::path legacy = data / "legacy";
  write_bytes(legacy / "ggml-tiny.bin", read_bytes(model_server().model()));
  const stdfs::path model = models() / "ggml-tiny.bin";
  auto lease = reserve_caption_model_operation(model, *safety);
  ASSERT_TRUE(lease.ok()) << text_of_error(lease.error());
  const auto error_of = [](const auto& result) { return result.ok() ? make_error("OK", "") : result.error(); };
  struct Case {
    std::string what;
    Error got;
    Error expected;
  };
  const std::vector<Case> cases = {
      {"unknown id", error_of(find_caption_model("Small")),
       make_error("CAPTION_MODEL_UNKNOWN", "Unknown caption model")},
      {"second reservation", error_of(reserve_caption_model_operation(model, *safety)),
       make_error("MODEL_BUSY", "Caption model is busy")},
      {"deletion of a held model", error_of(delete_caption_model(*gate, *safety, "tiny")),
       make_error("MODEL_BUSY", "Caption model is busy")},
      {"recovery of a held model", error_of(list_caption_models(*gate, *safety, legacy)),
       make_error("CAPTION_MODEL_LIST", "Caption model is busy")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.code, c.expected.code) << c.what;
    EXPECT_EQ(text_of_error(c.got), text_of_error(c.expected)) << c.what;
  }
  ASSERT_TRUE(release_caption_model_lease(std::move(*lease)).ok());
}

// This system has no earlier installation; the recovery is exercised with
// a folder handed in.
TEST_F(CaptionModels, LegacyCopiesAreRecoveredOnceAndNeverAfterAMarker) {
  model_server().use("exact");
  const std::string good = read_bytes(model_server().model());
  const stdfs::path legacy = data / "legacy";
  const auto tiny = [&](const std::optional<stdfs::path>& from) {
    auto listed = list_caption_models(*gate, *safety, from);
    return listed.ok() ? json::Value::parse(*listed)[0] : json::Value(listed.error().message);
  };
  write_bytes(legacy / "ggml-tiny.bin", good);
  EXPECT_EQ(tiny(std::nullopt)["downloaded"], false) << "no folder, no recovery";

  // Held by another operation: the listing fails rather than waits.
  const stdfs::path model = models() / "ggml-tiny.bin";
  auto lease = reserve_caption_model_operation(model, *safety);
  ASSERT_TRUE(lease.ok());
  EXPECT_EQ(tiny(legacy), "Caption model is busy");
  ASSERT_TRUE(release_caption_model_lease(std::move(*lease)).ok());

  EXPECT_EQ(tiny(legacy)["downloaded"], true);
  EXPECT_EQ(read_bytes(model), good);
  EXPECT_TRUE(stdfs::exists(models() / "ggml-tiny.legacy-imported"));
  EXPECT_EQ(read_bytes(legacy / "ggml-tiny.bin"), good) << "the legacy copy is never changed";
  EXPECT_TRUE(partials().empty());
  // Deleted: the marker keeps the legacy copy from coming back.
  EXPECT_EQ(call("nle_delete_caption_model", R"({"modelId":"tiny"})"), "null");
  EXPECT_EQ(tiny(legacy)["downloaded"], false);

  // A legacy copy that does not verify is left alone.
  stdfs::remove(models() / "ggml-tiny.legacy-imported");
  std::string changed = good;
  changed[99] ^= 1;
  write_bytes(legacy / "ggml-tiny.bin", changed);
  EXPECT_EQ(tiny(legacy)["downloaded"], false);
  EXPECT_FALSE(stdfs::exists(model));
}

// The child side of the kill test: one download, then nothing.
// A legacy copy that cannot be brought over is told with the system's
// reason behind one fixed prefix.
TEST(CaptionModelRecovery, TheSystemsReasonFollowsTheRecoveryPrefix) {
  struct Case {
    std::string reason, told;
  };
  for (const Case& c : {Case{io::errno_text(EACCES), "Recover caption model: " + io::errno_text(EACCES)},
                        Case{io::errno_text(ENOSPC), "Recover caption model: " + io::errno_text(ENOSPC)},
                        Case{"Input/output error", "Recover caption model: Input/output error"},
                        Case{"", "Recover caption model: "}}) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(caption_model_recovery_message(c.reason), c.told);
  }
}

TEST_F(CaptionModels, KilledChildDownload) {
  if (std::getenv("VEXLO_CAPTION_KILL_CHILD") == nullptr) GTEST_SKIP() << "run by KillMidDownloadLeavesNoHalfModel";
  model_server().use(std::getenv("VEXLO_CAPTION_KILL_CHILD"));
  ::setenv("XDG_DATA_HOME", std::getenv("VEXLO_CAPTION_KILL_DATA"), 1);
  json::Value job = start("tiny");
  wait_for(job["jobId"].get<std::string>(), {"completed", "failed", "cancelled"});
}

TEST_F(CaptionModels, KillMidDownloadLeavesNoHalfModel) {
  const std::string good = read_bytes(model_server().model());
  std::mt19937 random(20261217);
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    const bool old_model = run % 2 == 1;
    if (old_model) write_bytes(models() / "ggml-tiny.bin", good);
    else stdfs::remove(models() / "ggml-tiny.bin");
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("VEXLO_CAPTION_KILL_CHILD", run < 10 ? "trickle" : "exact", 1);
      ::setenv("VEXLO_CAPTION_KILL_DATA", data.c_str(), 1);
      ::setenv("VEXLO_CAPTION_MODEL_SERVER", model_server().info().c_str(), 1);
      ::execl("/proc/self/exe", "child", "--gtest_filter=CaptionModels.KilledChildDownload",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Wait until the child's temporary file exists (or its download ended),
    // then kill it at a random moment.
    int status = 0;
    bool ended = false;
    while (partials().empty() && !ended) {
      ended = ::waitpid(child, &status, WNOHANG) == child;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!ended) {
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 150));
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    const stdfs::path model = models() / "ggml-tiny.bin";
    if (stdfs::exists(model)) {
      EXPECT_EQ(read_bytes(model), good);
    }
    // The next reservation of the model clears what the dead process left.
    auto lease = reserve_caption_model_operation(model, *safety);
    ASSERT_TRUE(lease.ok()) << text_of_error(lease.error());
    EXPECT_TRUE(partials().empty());
    ASSERT_TRUE(release_caption_model_lease(std::move(*lease)).ok());
  }
}

}  // namespace
}  // namespace vexlo::nle
