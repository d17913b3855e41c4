// nle_get_job and nle_cancel_job through the command table.
#include <gtest/gtest.h>


#include "recording_host.h"
#include "../commands/call_and_wait.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/commands/table.h"
#include "vexlo/nle/commands/job_commands.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/app/program_states.h"

namespace vexlo::nle {

using vexlo::jobs::JobRegistry;
using vexlo::jobs::serialize_job_progress;
using vexlo::nle::editor_commands::register_nle_jobs_commands;

namespace {


// Calls nle_get_job and nle_cancel_job by name through a real dispatcher and compares the reply
// text, with errors shown after ERR. The fixture's registry is shared with the commands through
// states.nle, so a job registered directly in a test is the one the commands find. The pointer is
// set after the commands are registered, so they have to look it up when called.
struct JobCommands : ::testing::Test {
  JobCommands() : app(host), runtime(1, 1), dispatcher(table, app, runtime) {
    register_nle_jobs_commands(table, states);
    states.nle = state;
  }
  std::string call(const std::string& name, const std::string& json_args) {
    return commands::testing::call_and_wait(dispatcher, name, json_args, "nle-editor");
  }
  // Members are built in the order they are declared: the app needs the host, and the dispatcher
  // needs the table, the app and the runtime, so it has to stay last.
  testing::RecordingHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  std::shared_ptr<JobRegistry> state = std::make_shared<JobRegistry>();
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
};

TEST_F(JobCommands, RepliesAndRefusals) {
  auto job = state->register_nle_job("proxy", 7, "ffmpeg");
  ASSERT_TRUE(job.ok());
  const std::string id = job.value()->snapshot().job_id;
  struct Case {
    const char* name;
    std::string args;
    std::string reply;
  };
  // The rows run in order, and the cancel must come last: the expected reply of nle_get_job is
  // taken while this table is built, and cancelling changes the job's phase.
  const Case cases[] = {
      {"nle_get_job", R"({"jobId":"x"})", "ERR NLE job does not exist"},
      {"nle_cancel_job", R"({"jobId":"x"})", "ERR NLE job does not exist"},
      {"nle_get_job", "{\"jobId\":\"" + id + "\"}", serialize_job_progress(job.value()->snapshot())},
      {"nle_cancel_job", "{\"jobId\":\"" + id + "\"}", "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.name, c.args), c.reply) << c.name << " " << c.args;
  // Cancelling only asks for the end. No worker runs behind this job, so it stays at cancelling.
  EXPECT_EQ(state->get_job(id).value().phase, "cancelling");

  for (const char* name : {"nle_get_job", "nle_cancel_job"}) {
    // An id of the wrong type is refused while the arguments are read. Only the field's name and
    // the kind of error are checked, not the whole wording.
    const std::string wrong = call(name, R"({"jobId":5})");
    EXPECT_EQ(wrong.rfind("ERR ", 0), 0u) << wrong;
    EXPECT_NE(wrong.find("jobId"), std::string::npos) << wrong;
    EXPECT_NE(wrong.find("invalid type"), std::string::npos) << wrong;
  }
}

}  // namespace
}  // namespace vexlo::nle
