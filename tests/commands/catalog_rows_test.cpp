// The registered command rows against the documented dispatch: what the
// reply of a blocking body that panicked or was cancelled begins with, and
// which bodies must run off the main thread.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vexlo/app/command_catalog.h"
#include "vexlo/commands/table.h"
#include "vexlo/app/program_states.h"

namespace vexlo::commands {
namespace {

// Registers the whole command table and checks what its rows say about a blocking body that fails
// to finish, and where some bodies run. One group of commands must carry a text prefix and no
// failure code; another must carry a fixed code. The tests look rows up by name through a helper
// that records a failure for an unknown name and still returns a row, so the loops can continue.
struct PrefixCase {
  std::string prefix;
  std::vector<std::string> commands;
};

const std::vector<PrefixCase>& prefix_cases() {
  static const std::vector<PrefixCase> cases = {
      {"Caption preparation worker: ",
       {"nle_analyze_asset", "nle_audio_envelope", "nle_consolidate_asset", "nle_consolidate_project",
        "nle_download_caption_model", "nle_download_tracking_model", "nle_generate_captions", "nle_generate_proxy",
        "nle_get_caption_models", "nle_motion_list_templates", "nle_motion_render", "nle_motion_render_frame",
        "nle_probe_asset", "nle_sound_library_admit", "nle_sound_library_choose", "nle_sound_library_list",
        "nle_start_reels_audio_enhancement", "nle_store_sfx", "nle_sync_audio", "nle_tracking_list",
        "nle_tracking_load", "nle_tracking_matte_begin", "nle_tracking_matte_finish", "nle_tracking_model_bytes",
        "nle_tracking_models", "nle_tracking_store"}},
      {"NLE_WORKER: ",
       {"nle_checkpoint_project", "nle_get_asset_analysis", "nle_import_captions", "nle_open_project",
        "nle_reels_read", "nle_relink_asset", "nle_save_project", "nle_store_reels_captions", "reels_update_changed",
        "reels_update_mount", "reels_update_prepare"}},
      {"Webcam finalization owner failed: ", {"recording_webcam_finalize"}},
      {"Camera recovery worker failed: ", {"recording_webcam_recovery_export"}},
      {"Voice model verification stopped unexpectedly: ", {"verify_teleprompter_voice_model"}},
      {"Voice model installer stopped unexpectedly: ", {"install_teleprompter_voice_model"}},
  };
  return cases;
}

class CatalogRows : public ::testing::Test {
 protected:
  // states is declared before table, so it is built first and destroyed last, outliving the rows
  // registered with it.
  CatalogRows() { app::register_all_commands(table, states); }
  const Row& row(const std::string& name) {
    const Row* found = table.find(name);
    // ASSERT cannot be used here, because it returns without a value and this method returns a
    // reference.
    EXPECT_NE(found, nullptr) << name;
    // Static, so the reference handed out for an unknown name stays valid after the return.
    static const Row none;
    return found ? *found : none;
  }
  vexlo::app::ProgramStates states;
  CommandTable table;
};

TEST_F(CatalogRows, JoinFailurePrefixes) {
  for (const PrefixCase& c : prefix_cases())
    for (const std::string& name : c.commands) {
      // The whole prefix is compared, including the colon and the space at its end.
      EXPECT_EQ(row(name).join_prefix, c.prefix) << name;
      EXPECT_FALSE(row(name).join_failure_code.has_value()) << name;
    }
}

TEST_F(CatalogRows, JoinFailureCodes) {
  const std::pair<const char*, const char*> cases[] = {
      {"official_update_download_check", "UPDATE_DOWNLOAD_WORKER_FAILED"},
      {"official_update_download_cancel", "UPDATE_DOWNLOAD_WORKER_FAILED"},
      {"official_update_install_ready", "UPDATE_GUARDIAN_WORKER_FAILED"},
  };
  // Comparing two optionals makes a row without a code fail cleanly, with no read of an empty
  // value.
  for (const auto& [name, code] : cases) EXPECT_EQ(row(name).join_failure_code, std::optional<std::string>(code)) << name;
}

// Leased voice-model bodies touch the model folder and the update-safety
// registry: all four run on the blocking pool, never on the main thread.
TEST_F(CatalogRows, LeasedVoiceModelBodiesRunOnTheBlockingPool) {
  // Get and delete appear in neither the prefix cases nor the blocking list of the names test, so
  // their mode is checked here.
  for (const char* name : {"get_teleprompter_voice_models", "install_teleprompter_voice_model",
                           "verify_teleprompter_voice_model", "delete_teleprompter_voice_model"})
    EXPECT_EQ(row(name).mode, Mode::Blocking) << name;
}

}  // namespace
}  // namespace vexlo::commands
