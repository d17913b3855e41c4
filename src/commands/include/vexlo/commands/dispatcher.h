#pragma once
// `handle_command_call`: finds the row by its exact name, takes the
// parameters, runs the body in the row's mode and gives the call its one
// reply. Every exception of a body becomes one rejection of that call.

#include "vexlo/commands/app.h"
#include "vexlo/commands/call.h"
#include "vexlo/commands/table.h"
#include "vexlo/commands/task_runtime.h"

namespace vexlo::commands {

class Dispatcher {
 public:
  // All three outlive the dispatcher, and the runtime is shut down before
  // the table or the app go (its tasks use both). The table no longer changes.
  Dispatcher(const CommandTable& table, App& app, TaskRuntime& runtime)
      : table_(table), app_(app), runtime_(runtime) {}

  // Called on the main thread. True when the name is in the table: the call
  // is then answered, now or from its task. False leaves the call unanswered;
  // the host rejects it with `command_not_found_reply`.
  bool handle_command_call(Call call) const;

 private:
  const CommandTable& table_;
  App& app_;
  TaskRuntime& runtime_;
};

}  // namespace vexlo::commands
