// The caption model download start against a stand-in store: unknown ids,
// a valid file in place, a busy model, frozen jobs, and the ends that must
// not leave a job queued for ever.
#include <gtest/gtest.h>

#include <set>

#include "../nle_jobs/recording_host.h"
#include "vexlo/nle/captions/caption_model_start.h"
#include "vexlo/update_safety/editor_update_gates.h"

namespace vexlo::nle {

using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobRegistry;
using vexlo::nle::captions::CaptionModelFile;
using vexlo::nle::captions::CaptionModelStore;
using vexlo::nle::captions::start_caption_model_download;

namespace {

// Plays the model store so that a download start can be followed without files or threads. A start
// looks the model up, reserves it, and then either finds a valid file and releases the reservation
// or passes job and reservation to `start_download`. The flags force a valid file, a failed
// release or a failed thread start. The tests compare the registry's jobs with `reserved`
// afterwards, since a start that fails must leave neither a queued job nor, where release works, a
// held model.
class StandInStore final : public CaptionModelStore {
 public:
  std::optional<CaptionModelFile> find(std::string_view id) override {
    if (id != "base") return std::nullopt;
    return CaptionModelFile{"base", "ggml-base.bin", 1000, "00"};
  }
  Result<std::filesystem::path> models_dir() override { return std::filesystem::path("/models/whisper"); }
  Result<Reservation> reserve(const CaptionModelFile& model) override {
    // `insert` reports false in `second` when the id is already there, so a model can be reserved
    // once until it is released.
    if (!reserved.insert(model.id).second) return make_error("CAPTION_MODEL_BUSY", "Caption model is busy");
    return Reservation{model.id};
  }
  Status release(Reservation r) override {
    // Returns before the erase, so a failed release leaves the model reserved.
    if (fail_release) return make_error("CAPTION_MODEL_LEASE", "Caption model lease release failed");
    reserved.erase(r.model_id);
    return ok_status();
  }
  bool verify(const std::filesystem::path&, const CaptionModelFile&) override { return valid; }
  Status start_download(std::shared_ptr<BackgroundJob> job, Reservation& r, const CaptionModelFile&,
                        const std::filesystem::path&, const std::filesystem::path&) override {
    // Fails before anything is moved, so the caller still holds the reservation and has to release
    // it.
    if (fail_start) return make_error("THREAD", "download thread did not start");
    downloads.push_back({std::move(job), std::move(r)});  // the thread owns it now
    return ok_status();
  }

  std::set<std::string> reserved;
  bool valid = false, fail_release = false, fail_start = false;
  std::vector<std::pair<std::shared_ptr<BackgroundJob>, Reservation>> downloads;
};

// `host` is declared ahead of `app`, which is constructed from it.
struct CaptionStart : ::testing::Test {
  CaptionStart() : app(host) {}
  testing::RecordingHost host;
  commands::App app;
  JobRegistry state;
  StandInStore store;
};

TEST_F(CaptionStart, UnknownModelLeavesNoJob) {
  auto r = start_caption_model_download(app, state, store, "huge");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Unknown caption model");
  EXPECT_EQ(state.job_count(), 0u);
  EXPECT_TRUE(store.reserved.empty());
}

TEST_F(CaptionStart, ValidFileInPlaceCompletesAtOnce) {
  store.valid = true;
  auto r = start_caption_model_download(app, state, store, "base");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->kind, "caption-model");
  EXPECT_EQ(r->backend, "whisper.cpp");
  EXPECT_EQ(r->phase, "completed");
  // Both counts are the 1000 bytes that `find` gives for the model, although nothing was
  // downloaded.
  EXPECT_EQ(r->completed, 1000);
  EXPECT_EQ(r->total, 1000);
  EXPECT_EQ(r->output_path, "/models/whisper/ggml-base.bin");
  EXPECT_TRUE(store.downloads.empty());
  EXPECT_TRUE(store.reserved.empty());
}

TEST_F(CaptionStart, SecondStartWhileBusyIsRefused) {
  auto first = start_caption_model_download(app, state, store, "base");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->phase, "queued");
  ASSERT_EQ(store.downloads.size(), 1u);
  auto second = start_caption_model_download(app, state, store, "base");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message, "Caption model is busy");
  // The refused start leaves no job of its own; the one counted is the first.
  EXPECT_EQ(state.job_count(), 1u);
}

TEST_F(CaptionStart, FrozenJobsRefuseFirst) {
  auto freeze = state.update_gate()->freeze_nle_jobs_for_update();
  ASSERT_TRUE(freeze.ok());
  // The unknown id is deliberate: the freeze error comes back instead of the lookup's, which shows
  // that the gate is asked first.
  auto r = start_caption_model_download(app, state, store, "huge");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "NLE_UPDATE_JOBS_FROZEN");
}

TEST_F(CaptionStart, JobsThatCannotGoOnEndFailed) {
  store.fail_start = true;
  auto r = start_caption_model_download(app, state, store, "base");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "download thread did not start");
  EXPECT_TRUE(store.reserved.empty());
  std::string failed_id;
  // The failed start returns no job id, so the id is read from the registry, which holds this one
  // job.
  state.walk([&](const update_safety::JobView& v) {
    failed_id = std::string(v.id);
    return true;
  });
  ASSERT_FALSE(failed_id.empty());
  EXPECT_EQ(state.get_job(failed_id)->phase, "failed");

  // A second registry leaves one job for the walk to find. The store can be reused because the
  // first failure gave its reservation back.
  JobRegistry other;
  store.fail_start = false;
  store.valid = true;
  // With a valid file the job would end completed, but the failed release must turn it into a
  // failed job that carries the release's message.
  store.fail_release = true;
  auto released = start_caption_model_download(app, other, store, "base");
  ASSERT_FALSE(released.ok());
  EXPECT_EQ(released.error().message, "Caption model lease release failed");
  std::string other_id;
  other.walk([&](const update_safety::JobView& v) {
    other_id = std::string(v.id);
    return true;
  });
  ASSERT_FALSE(other_id.empty());
  EXPECT_EQ(other.get_job(other_id)->phase, "failed");
  EXPECT_EQ(other.get_job(other_id)->error, "Caption model lease release failed");
}

}  // namespace
}  // namespace vexlo::nle
