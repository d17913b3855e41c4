#pragma once
// The application, dispatcher and states the caption model tests share,
// with a fresh local data folder per test.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../commands/call_and_wait.h"
#include "../nle_jobs/recording_host.h"
#include "../core/tool_run.h"
#include "model_server.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/nle/captions/captions_commands.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/update_safety/editor_update_gates.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/app/program_states.h"

namespace vexlo::nle::testing {

using vexlo::jobs::JobProgress;
using vexlo::jobs::JobRegistry;
using vexlo::jobs::manage_nle_state;
using vexlo::nle::captions::register_nle_captions_commands;
using vexlo::nle::captions::set_caption_model_overrides;

namespace stdfs = std::filesystem;

inline CaptionModelServer& model_server() {
  static CaptionModelServer server(scratch_dir("caption-model-server"));
  return server;
}

inline std::string read_bytes(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void write_bytes(const stdfs::path& p, const std::string& bytes) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

struct CaptionModelFixture : ::testing::Test {
  CaptionModelFixture() : app(host), runtime(1, 2), dispatcher(table, app, runtime) {
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    // The grant store and its key start afresh with every test.
    ::setenv("XDG_CONFIG_HOME", (data / "config").c_str(), 1);
    register_nle_captions_commands(table, states, states, states, states, states, states);
    state = manage_nle_state(app, states, states);
    states.standalone_gate = gate;
    states.update_safety = safety;
  }
  ~CaptionModelFixture() override {
    state->end_jobs(app);
    set_caption_model_overrides(std::nullopt);
  }
  std::string call(const std::string& name, const std::string& json_args) {
    return commands::testing::call_and_wait(dispatcher, name, json_args, "nle-editor");
  }
  stdfs::path models() const { return data / "vexlo" / "models" / "whisper"; }
  // Waits (without a time limit of its own: the test's timeout bounds it)
  // until the job's phase is one of `phases`.
  JobProgress wait_for(const std::string& job_id, std::initializer_list<std::string_view> phases) {
    for (;;) {
      auto p = state->get_job(job_id);
      if (!p.ok()) return {};
      for (auto phase : phases)
        if (p->phase == phase) return *p;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The job's phase in one `nle-job-progress` event; none for another job's
  // or another event.
  static std::optional<std::string> sent_phase(const std::string& event, const std::string& job_id) {
    if (!event.starts_with("nle-job-progress ")) return std::nullopt;
    auto v = json::Value::parse(event.substr(17));
    if (v["jobId"] != job_id) return std::nullopt;
    return v["phase"].get<std::string>();
  }
  // The phases the pages were sent for one job, repeats folded.
  std::vector<std::string> phases_of(const std::string& job_id) const {
    std::vector<std::string> out;
    for (const auto& e : host.events()) {
      auto phase = sent_phase(e, job_id);
      if (phase && (out.empty() || out.back() != *phase)) out.push_back(*phase);
    }
    return out;
  }
  // Waits until the job has ended and its last phase has been sent to the
  // pages too: the registry shows a phase before the job's thread sends it,
  // so the phase alone does not say the event is there yet.
  JobProgress wait_for_end(const std::string& job_id) {
    const JobProgress end = wait_for(job_id, {"completed", "failed", "cancelled"});
    if (end.job_id.empty()) return end;
    host.wait_until([&](const std::vector<std::string>& events) {
      for (const auto& e : events)
        if (sent_phase(e, job_id) == end.phase) return true;
      return false;
    });
    return end;
  }
  std::vector<stdfs::path> partials() const {
    std::vector<stdfs::path> out;
    std::error_code ec;
    for (auto& e : stdfs::directory_iterator(models(), ec))
      if (e.path().extension() == ".partial") out.push_back(e.path());
    return out;
  }

  stdfs::path data = scratch_dir("caption-model-data");
  RecordingHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
  std::shared_ptr<JobRegistry> state;
  std::shared_ptr<update_safety::StandaloneGate> gate = std::make_shared<update_safety::StandaloneGate>();
  std::shared_ptr<update_safety::UpdateSafety> safety =
      std::make_shared<update_safety::UpdateSafety>(update_safety::UpdateSafety::create());
};

}  // namespace vexlo::nle::testing
