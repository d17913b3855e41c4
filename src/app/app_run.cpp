// The ordinary GUI run: managed states, plugins, the web view host with
// the command table, the application context built on a thread of its own,
// the declared windows, the setup step and the event loop.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "shell_internal.h"
#include "vexlo/agent_bridge/bridge_commands.h"
#include "vexlo/agent_bridge/editor_relay.h"
#include "vexlo/agent_bridge/lifecycle.h"
#include "vexlo/app/command_catalog.h"
#include "vexlo/app/program_states.h"
#include "vexlo/app/program_entry.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/nle/packages/open_recovery.h"
#include "vexlo/image_editor/register_commands.h"
#include "vexlo/nle/reels/reels_commands.h"
#include "vexlo/nle/saving/document_sessions.h"
#include "vexlo/nle/saving/window_owners.h"
#include "vexlo/nle/tracking/matte_sessions.h"
#include "vexlo/media/media_scheme.h"
#include "vexlo/media/media_scheme_binding.h"
#include "vexlo/media/native_media_drop.h"
#include "vexlo/platform/process_info.h"
#include "vexlo/platform/single_instance.h"
#include "vexlo/platform/web_processes.h"
#include "vexlo/platform/window_chrome.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/stderr_line.h"
#include "vexlo/update_safety/register_commands.h"
#include "vexlo/update_safety/window_inventory.h"

namespace vexlo::app {
namespace {

// The context's constant tables are large; they are built off the main
// thread on a stack big enough for them.
constexpr std::size_t kContextThreadStack = 8u * 1024 * 1024;
constexpr const char* kContextPanicMessage = "the generated application context panicked during its creation";

// Ends the process as an unrecoverable failure: the report goes to the
// panic log and standard error, the line to the event log.
[[noreturn]] void fatal(const std::string& text) {
  runtime::record_native_stderr_line(text);
  runtime::report_panic(text);
  runtime::end_runtime_diagnostics_session(kExitFatal);
  std::fflush(nullptr);
  std::_Exit(kExitFatal);
}

struct ContextJob {
  const webhost::EmbeddedAssetProvider* assets = nullptr;
  std::optional<webhost::AppContext> context;
  bool panicked = false;
};

void* run_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  runtime::begin_diagnosed_thread("app-context");
  try {
    job->context.emplace(webhost::generate_app_context(*job->assets));
  } catch (...) {
    job->panicked = true;
  }
  return nullptr;
}

webhost::AppContext generate_context_on_own_thread() {
  ContextJob job;
  job.assets = &webhost::embedded_asset_provider();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  const int created = pthread_create(&thread, &attr, &run_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (created != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
  pthread_join(thread, nullptr);
  if (job.panicked || !job.context) {
    runtime::record_native_stderr_line(kContextPanicMessage);
    runtime::write_stderr_line(kContextPanicMessage);
    runtime::end_runtime_diagnostics_session(kExitFatal);
    std::fflush(nullptr);
    std::_Exit(kExitFatal);
  }
  return std::move(*job.context);
}

bool single_instance_disabled() {
  const char* value = std::getenv("VEXLO_DISABLE_SINGLE_INSTANCE");
  return value != nullptr && std::string_view(value) == "1";
}

platform::InstanceMessage own_instance_message() {
  platform::InstanceMessage message;
  std::error_code ec;
  message.working_directory = std::filesystem::current_path(ec).string();
  message.args = platform::command_line_arguments(platform::kMaxInstanceMessage / 2);
  return message;
}

// Single instance: a later start hands its command line to this one, which
// shows its settings window. True when this start is the later one and has
// handed over; else the guard (if one could be had) is kept in `guard`.
bool handed_to_first_copy(Shell* s, std::unique_ptr<platform::SingleInstanceGuard>& guard) {
  if (single_instance_disabled()) return false;
  auto folder = runtime_dir();
  auto acquired = folder.ok() ? platform::acquire_single_instance(*folder, own_instance_message(),
                                                                  [s](platform::InstanceMessage) {
                                                                    s->app().main_loop().post([s] { show_main_window(s->app(), s->states(), std::nullopt); });
                                                                  },
                                                                  [s](std::string_view name) { return answer_instance_query(s->app(), s->states(), name); })
                              : Result<platform::SingleInstanceOutcome>(folder.error());
  if (acquired.ok() && acquired->handed_over) {
    runtime::record_diagnostic_event("app", "second-instance", {{"answered", acquired->answered}});
    return true;
  }
  if (acquired.ok()) {
    guard = std::move(acquired->guard);
  } else {
    const std::string line = "Single instance guard unavailable: " + acquired.error().message;
    runtime::record_native_stderr_line(line);
    runtime::write_stderr_line(line);
  }
  return false;
}

// The bridge's events, with what the program does beside: a destroyed
// window gives back its media grants after the bridge has forgotten its
// pages, then leaves the update-safety inventory; files dropped on a window
// that takes them are media for its page.
class ProgramWebviewEvents final : public platform::WebviewEvents {
 public:
  ProgramWebviewEvents(std::shared_ptr<platform::WebviewEvents> bridge, commands::App& app, ProgramStates& states)
      : bridge_(std::move(bridge)), app_(app), states_(states) {}

  void on_message(platform::PageMessage message) override { bridge_->on_message(std::move(message)); }

  void on_window_closed(std::string_view label) override {
    bridge_->on_window_closed(label);
    if (label == agent_bridge::kEditorWindowLabel)
      if (auto agents = states_.agent_bridge) agent_bridge::detach_editor_host(*agents);
    media::release_window_media(states_, label);
    vexlo::nle::tracking::close_window_matte_sessions(label);
    nle::reels::forget_window_reels_sessions(app_, states_, label);
    image_editor::forget_editor_window_sessions(app_, states_, label);
    if (auto sessions = states_.nle_document_sessions) nle::saving::forget_window_document_sessions(*sessions, label);
    update_safety::window_destroyed(states_, label);
  }

  bool takes_file_drops() const override { return true; }
  void on_file_drop(platform::FileDrop drop) override {
    media::handle_native_media_drop(app_, states_, states_, std::move(drop));
  }

 private:
  std::shared_ptr<platform::WebviewEvents> bridge_;
  commands::App& app_;
  ProgramStates& states_;
};

// The bridge's host options with the media scheme, the program's events
// and the web extension folder.
platform::WebviewHostOptions webview_host_options(webhost::WebBridge& bridge, commands::App& app,
                                                  ProgramStates& states) {
  platform::WebviewHostOptions options = bridge.host_options();
  options.schemes.emplace_back(std::string(media::kMediaScheme), media::media_scheme_handler(states));
  options.cors_schemes.emplace_back(media::kMediaScheme);
  options.events = std::make_shared<ProgramWebviewEvents>(std::move(options.events), app, states);
  if (auto resources = resource_dir()) {
    std::error_code ec;
    if (const auto folder = *resources / "web-extensions"; std::filesystem::is_directory(folder, ec))
      options.web_extension_folder = folder.string();
  }
  return options;
}

}  // namespace

void app_run() {
  // Built in this order and freed in the reverse one, after the loop has
  // ended, the tasks have been joined and no thread can reach them.
  // Every feature's record of states outlives the command table, the
  // dispatcher, the task runtime and the states' own threads.
  auto context = std::make_unique<webhost::AppContext>(generate_context_on_own_thread());
  auto bridge = std::make_unique<webhost::WebBridge>(*context, platform::desktop_main_loop());
  auto states = std::make_unique<ProgramStates>();
  auto app = std::make_unique<commands::App>(*bridge);
  auto tasks = std::make_unique<commands::TaskRuntime>(2, 8);

  auto shell = std::make_shared<Shell>(*app, *states, *context, *bridge, *tasks);
  states->shell = shell;
  manage_program_states(*app, *states, std::make_shared<settings::SettingsState>());

  std::unique_ptr<platform::SingleInstanceGuard> instance_guard;
  if (handed_to_first_copy(shell.get(), instance_guard)) return;

  // Global shortcuts: the facility, with no shortcut registered yet.
  shell->open_hotkeys();

  auto table = std::make_unique<commands::CommandTable>();
  app::register_all_commands(*table, *states);
  auto dispatcher = std::make_unique<commands::Dispatcher>(*table, *app, *tasks);

  platform::WebviewHostOptions options = webview_host_options(*bridge, *app, *states);
  auto host = platform::create_webview_host(std::move(options));
  if (!host.ok()) fatal("error while running Vexlo: " + host.error().message);
  bridge->attach(**host, *dispatcher);
  shell->attach_host(**host);

  if (Status declared = create_declared_windows(*shell); !declared.ok())
    fatal("error while running Vexlo: " + declared.error().message);

  Shell* s = shell.get();
  platform::on_session_end_request([s] { s->request_exit(); });
  app->main_loop().post([s] {
    if (Status setup = setup_app(*s); !setup.ok()) fatal("Failed to setup app: " + setup.error().message);
    s->states_set_up.store(true, std::memory_order_release);
  });
  (*host)->run();

  // The loop has ended. Work handed to it from now on is refused (a task
  // waiting on it hears so), later starts are first copies again, no
  // shortcut press arrives, and the running tasks are joined.
  platform::end_desktop_main_loop();
  // The pages go first, while everything their closing reaches still
  // exists: what they stored last is handed on before the helpers end.
  (*host)->end_pages(&platform::web_content_processes_ended);
  // A clean exit leaves no session file behind; the bridge's threads end
  // before the states they use.
  agent_bridge::end_agent_bridge(*states);
  instance_guard.reset();
  shell->close_hotkeys();
  // The quick-access guard reads the managed states, which the shell is
  // itself one of: it must be joined before any of them can go.
  shell->quick_overlay_guard.reset();
  end_asked_states(*states);
  tasks->shutdown();
  // Then the threads of the subsystems, each stopped and joined.
  end_program_states(*app, *states);
  runtime::record_diagnostic_event("app", "event-loop-ended", nlohmann::json::object());

  // Nothing runs any more that could reach what is freed now.
  shell.reset();
  dispatcher.reset();
  table.reset();
  host->reset();
  platform::end_web_engine_processes(std::chrono::seconds(2));
  app.reset();
  states.reset();
  bridge.reset();
  tasks.reset();
  context.reset();
}

}  // namespace vexlo::app
