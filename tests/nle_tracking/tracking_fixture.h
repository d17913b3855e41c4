/*
 * Lets a test send the tracking commands by name and compare their answers as text, while it
 * plants and reads the package's files directly on disk. The constructor registers the commands
 * and gives one window an approved package; store and load then build a request and pass it
 * through call_raw or call to the dispatcher. Frames come from series and file paths from
 * series_path, so both sides of a test agree on them. The update helpers work on the same safety
 * object that the program states hold, which is how a preparation begun here makes a store fail.
 * It lasts until it is cancelled by its number.
 */
#pragma once
// An editor window with a saved package, the program's media and update
// states, the tracking commands behind a dispatcher, and a fresh local data
// folder per test.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../commands/call_and_wait.h"
#include "../nle_jobs/recording_host.h"
#include "../core/tool_run.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/commands/table.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/media_scheme_binding.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/nle/commands/job_commands.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/tracking/tracking_commands.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/app/program_states.h"

namespace vexlo::nle::testing {

using vexlo::jobs::JobRegistry;
using vexlo::jobs::manage_nle_state;
using vexlo::nle::tracking::register_nle_tracking_commands;
using vexlo::nle::editor_commands::register_nle_jobs_commands;

namespace stdfs = std::filesystem;
// The window that owns the package and the default sender of every request. A test passes another
// label to act as a window without a project.
inline constexpr const char* kEditor = "nle-editor";

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string read_bytes(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Makes missing parent folders and replaces an existing file. The stream is a temporary, so it is
// closed, and the bytes written out, before the caller's next statement.
inline void write_bytes(const stdfs::path& p, const std::string& bytes) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// A series frame: magic, version 1, header length, header, body.
inline std::string series(std::uint32_t header_length, const std::string& body = "", std::uint32_t version = 1) {
  std::string out = "VEXLOTRK";
  // Each number is written lowest byte first: 4194305, which is 0x400001, becomes 01 00 40 00.
  for (std::uint32_t v : {version, header_length})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  // A run of braces is not valid JSON. The store takes it all the same, so these tests are about
  // the frame and not the header's content.
  out += std::string(header_length, '{');
  return out + body;
}

struct TrackingFixture : ::testing::Test {
  TrackingFixture() : app(host), runtime(2, 2), dispatcher(table, app, runtime) {
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (data / "config").c_str(), 1);
    register_nle_tracking_commands(table, states, states, states);
    register_nle_jobs_commands(table, states);
    media::manage_media_states(states);
    // Must be the object that prepare_update uses; with another one a preparation would not hold
    // back the store command.
    states.update_safety = safety;
    state = manage_nle_state(app, states, states);
    root = work / "Film.vexlo";
    stdfs::create_directories(root);
    approvals()->add_approved_root(root.string());
    approvals()->set_window_package(kEditor, root.string());
  }
  ~TrackingFixture() override {
    // Jobs are ended while the runtime is still up. Both steps come before the members are
    // destroyed, so app and the command table still exist for them.
    state->end_jobs(app);
    runtime.shutdown();
  }
  std::shared_ptr<media::LocalMediaRegistry> registry() { return states.media_registry; }
  std::shared_ptr<media::PackageMediaApprovals> approvals() {
    return states.package_approvals;
  }
  std::string call(const std::string& name, const std::string& args, const std::string& window = kEditor) {
    return commands::testing::call_and_wait(dispatcher, name, args, window);
  }
  // Takes the headers as a list, so a test can leave one out, which store cannot do.
  std::string call_raw(const std::string& name, const std::string& bytes,
                       const std::vector<std::pair<std::string, std::string>>& headers,
                       const std::string& window = kEditor) {
    return commands::testing::call_raw_and_wait(dispatcher, name, bytes, headers, window);
  }
  std::string store(const std::string& asset, const std::string& kind, const std::string& bytes,
                    const std::string& window = kEditor) {
    return call_raw("nle_tracking_store", bytes, {{"x-vexlo-tracking-asset", asset}, {"x-vexlo-tracking-kind", kind}},
                    window);
  }
  std::string load(const std::string& asset, const std::string& kind, bool header_only,
                   const std::string& window = kEditor) {
    // The id and kind go into the JSON unescaped, so they must not hold quotes or backslashes.
    return call("nle_tracking_load", R"({"assetId":")" + asset + R"(","kind":")" + kind + R"(","headerOnly":)" +
                                         (header_only ? "true" : "false") + "}",
                window);
  }
  // An update preparation under way, as the updater starts one once every
  // native owner is registered; its operation number, to cancel it by.
  std::uint64_t prepare_update() {
    namespace us = update_safety;
    for (auto component : {us::NativeComponent::Preferences, us::NativeComponent::UserLibrary}) {
      // Each owner claims its own path under work, named by the component's number, so the two do
      // not overlap.
      auto registered = safety->register_update_owner(us::CallerIdentity::native(component), std::nullopt, 1,
                                                      {us::OwnedResource((work / std::to_string(int(component))).string(), 0)});
      EXPECT_TRUE(registered.ok());
    }
    auto witness = safety->capture_inventory_witness({});
    EXPECT_TRUE(witness.ok());
    // EXPECT_TRUE records a failure but goes on, and the witness is dereferenced next. The result
    // 0 tells the caller that no preparation began.
    if (!witness.ok()) return 0;
    auto prepared = safety->start_update_preparation(*witness, 30000);
    EXPECT_TRUE(prepared.ok()) << text_of_error(prepared.error());
    return prepared.ok() ? prepared->operation : 0;
  }
  void end_update_preparation(std::uint64_t operation) {
    EXPECT_TRUE(safety->cancel_update_preparation(operation).ok());
  }
  // Checks neither part, so a test can also name files that the commands would not write.
  stdfs::path series_path(const std::string& asset, const std::string& kind) const {
    return root / "analysis" / "tracking" / (asset + "." + kind + ".vxtrk");
  }

  // Members are built in this order and destroyed in reverse: host must come before app, and
  // table, app and runtime before the dispatcher built from them.
  stdfs::path work = scratch_dir("tracking-work");
  stdfs::path data = scratch_dir("tracking-data");
  RecordingHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
  std::shared_ptr<update_safety::UpdateSafety> safety =
      std::make_shared<update_safety::UpdateSafety>(update_safety::UpdateSafety::create());
  std::shared_ptr<JobRegistry> state;
  stdfs::path root;
};

}  // namespace vexlo::nle::testing
