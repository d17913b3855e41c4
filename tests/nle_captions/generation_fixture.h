#pragma once
// A package whose editor window owns a two-second tone, the caption model
// "tiny" in place, and nle_generate_captions called through the dispatcher.

#include <gtest/gtest.h>

#include "../nle_packages/package_fixture.h"
#include "../two_processors.h"
#include "model_fixture.h"
#include "vexlo/media/admission_forms.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/nle/captions/caption_generation.h"
#include "vexlo/nle/captions/model_lease.h"
#include "vexlo/nle/packages/package_create.h"

namespace vexlo::nle {

using vexlo::nle::captions::CaptionSpeechRuntimes;
using vexlo::nle::packages::create_nle_package;

namespace stdfs = std::filesystem;
using testing::model_server;
using testing::read_bytes;
using testing::write_bytes;

struct CaptionGeneration : testing::CaptionModelFixture {
  // Before the fixture's task threads start: the jobs' threads and the
  // speech workers they start inherit the two processors.
  static void SetUpTestSuite() { test_support::keep_to_two_processors(); }
  CaptionGeneration() {
    states.package_approvals = approvals;
    states.media_registry = registry;
    EXPECT_TRUE(create_nle_package(package, testing::valid_document(1)).ok());
    auto store = media::resolve_local_media_grants_dir();
    EXPECT_TRUE(store.ok());
    EXPECT_TRUE(media::bind_window_to_package(*approvals, *store, *registry, "nle-editor", package.string()).ok());
    // Two seconds of tone, admitted as the window's audio.
    EXPECT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=2 -ar 16000 "
                           "-ac 1 -c:a pcm_s16le " + source.string()).c_str()), 0);
    auto token = media::bind_package_media_owner(*approvals, *registry, "nle-editor")->token;
    EXPECT_TRUE(registry->admit_media_file(token, source.string(), media::MediaKind::Audio).ok());
  }
  void SetUp() override {
    ASSERT_TRUE(model_server().running());
    model_server().use("trickle");
    write_bytes(models() / "ggml-tiny.bin", read_bytes(model_server().model()));
  }
  std::string generate(json::Value overrides) {
    json::Value args{{"projectPath", package.string()}, {"assetPath", source.string()}, {"modelId", "tiny"},
                     {"language", "auto"}, {"durationUs", 2'000'000}};
    for (auto& [k, v] : overrides.items()) args[k] = v;
    return call("nle_generate_captions", json::to_compact(args));
  }

  // Admits `spoken` as the window's audio and asks for English captions of it
  // on the CPU, with the program's assembled speech runtime; the reply.
  std::string generate_spoken(const stdfs::path& spoken) {
    const char* build = std::getenv("VEXLO_BUILD_DIR");
    if (build == nullptr) return "ERR VEXLO_BUILD_DIR is not set";
    states.caption_speech_runtimes = std::make_shared<CaptionSpeechRuntimes>(
        CaptionSpeechRuntimes{speech::speech_runtime_roots(stdfs::path(build), std::nullopt)});
    auto token = media::bind_package_media_owner(*approvals, *registry, "nle-editor")->token;
    if (!registry->admit_media_file(token, spoken.string(), media::MediaKind::Audio).ok()) return "ERR not admitted";
    return generate({{"assetPath", spoken.string()}, {"language", "en"}, {"durationUs", 1},
                     {"computePreference", "cpu"}});
  }

  stdfs::path package = data / "Film.vexlo";
  stdfs::path source = data / "Film.vexlo" / "media" / "owned" / "tone.wav";
  std::shared_ptr<media::PackageMediaApprovals> approvals = std::make_shared<media::PackageMediaApprovals>();
  std::shared_ptr<media::LocalMediaRegistry> registry = std::make_shared<media::LocalMediaRegistry>();
};

}  // namespace vexlo::nle
