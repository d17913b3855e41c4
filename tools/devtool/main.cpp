// vexlo-devtool call <command> '<json>' [--window <label>] [--admit <file>]... [--export-to <path>]
// vexlo-devtool media <action> ... (media_tool.h)
// vexlo-devtool session [--window <label>] [--admit <file>]... [--export-to <path>]
// vexlo-devtool commands
// vexlo-devtool ask <question>
// vexlo-devtool speech-recognize <model> <wav> [--language L] [--cpu] (speech_tool.h)
// vexlo-devtool import-recording --video <mp4> ... (import_tool.h)
//
// '<json>' given as "-" is read from standard input, for arguments larger
// than one command-line argument may be.
//
// Runs the program's command table in this process with a headless web
// host (no display), as if the page of the window <label> (default "main")
// had made the call, a page given nothing but the files of `--admit` (as
// if the person had chosen each in the window's media chooser) and the
// destination of `--export-to` (as if chosen in its export chooser), see
// given_files.h. Prints the reply (JSON text, or the raw bytes) and
// exits 0, or prints the rejection text and exits 1. Usage errors exit 2.
//
// `session` makes many calls in one such process, read from standard input
// one JSON line each (see session_call), so that state kept between calls
// (an upload's session) lives as long as in the program.
//
// `commands` prints the names of the command table, one a line, sorted.
//
// `ask` puts a question to the copy of the program running for this user,
// over its single-instance socket ("update-windows": the update-safety
// window inventory as a JSON array; "update-prepare" and "update-status":
// begin an update preparation and report it, as the main window would;
// "update-cancel:<operationId>" cancels it; "reload-window:<label>" loads
// that window's page again; "update-rehearse:<request>" walks the update's
// exit to its end in a build without release keys; "update-download-status",
// "update-download-check" and "update-download-cancel:<generation>" ask the
// update download's commands as the main window; "update-install-ready:
// <operationId>" is its "install now", answered only by a test build),
// prints the answer and
// exits 0, or exits 1 when no copy answers.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "given_files.h"
#include "import_tool.h"
#include "media_tool.h"
#include "speech_tool.h"
#include "vexlo/app/command_catalog.h"
#include "vexlo/app/program_states.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/commands/page_types_document.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/nle/reels/reels_commands.h"
#include "vexlo/nle/export/run/export_routes.h"
#include "vexlo/platform/process_info.h"
#include "vexlo/platform/single_instance.h"
#include "vexlo/settings/settings_startup.h"
#include "vexlo/update_safety/register_commands.h"
#include "vexlo/update_safety/window_inventory.h"
#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/webhost/app_context.h"
#include "vexlo/webhost/headless_host.h"
#include "vexlo/webhost/web_bridge.h"

namespace {

using namespace vexlo;

int usage() {
  std::fprintf(stderr,
               "usage: vexlo-devtool call <command> '<json>' [--window <label>] [--admit <file>]... "
               "[--export-to <path>]\n"
               "       vexlo-devtool session [--window <label>] [--admit <file>]... [--export-to <path>]\n"
               "       vexlo-devtool commands [--types]\n"
               "       vexlo-devtool effects\n"
               "       vexlo-devtool media <action> ...\n"
               "       vexlo-devtool ask <question>\n");
  return 2;
}

void write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

using CallFn = std::function<commands::Reply(const std::string& name, commands::Payload payload)>;

// Sets the program's states and command table up in this process with the
// headless window <label>, then runs `script` on a thread of its own: each
// call it makes goes in from the main loop, as the web host makes it, and
// waits for its reply. The script's exit code; 2 when the setup failed.
// The headless host has no X11 windows: the reels sessions key its window
// by the number update safety tracks it under instead.
class TrackedWindowNumbers final : public nle::reels::ReelsWindowHandles {
 public:
  explicit TrackedWindowNumbers(std::shared_ptr<update_safety::RuntimeWindowInventory> inventory)
      : inventory_(std::move(inventory)) {}
  std::optional<std::uint64_t> handle(std::string_view name) override {
    if (!inventory_) return std::nullopt;
    auto window = inventory_->find(name);
    if (!window) return std::nullopt;
    return window->id;
  }

 private:
  std::shared_ptr<update_safety::RuntimeWindowInventory> inventory_;
};

int with_program(const std::string& label, const std::function<int(const CallFn&)>& script,
                 const devtool::GivenFiles& given = {}) {
  webhost::AppContext context = webhost::generate_app_context(webhost::embedded_asset_provider());
  webhost::HeadlessWebviewHost host;
  webhost::WebBridge bridge(context, host.main_loop());
  // Every feature's record, as the program builds them, with the settings
  // loaded from this user's files; the states that drive windows stay the
  // shell's. Declared before the app and the table, so freed after them.
  app::ProgramStates states;
  commands::App app(bridge);
  auto settings_state = settings::start_settings_state();
  if (!settings_state.ok()) {
    std::fprintf(stderr, "vexlo-devtool: %s\n", settings_state.error().message.c_str());
    return 2;
  }
  app::manage_program_states(app, states, settings_state->state);
  (void)app::manage_setup_states(app, states);
  app::manage_capture_states(app, states);
  // This tool has no export-worker role: exports start the program beside it.
  auto exports = std::make_shared<nle::export_run::ExportEnvironment>();
  if (auto self = platform::executable_path()) {
    const std::filesystem::path program = std::filesystem::path(*self).parent_path() / "vexlo";
    if (::access(program.c_str(), X_OK) == 0) exports->worker_program = program.string();
  }
  states.export_environment = exports;
  commands::CommandTable table;
  app::register_all_commands(table, states);
  commands::TaskRuntime runtime(2, 4);
  commands::Dispatcher dispatcher(table, app, runtime);
  bridge.attach(host, dispatcher);
  platform::WebviewWindowOptions window;
  window.label = label;
  window.url = bridge.page_url("index.html");
  if (auto created = host.create_window(bridge.with_bridge(window)); !created.ok()) {
    std::fprintf(stderr, "vexlo-devtool: %s\n", created.error().message.c_str());
    return 2;
  }
  // The program's shell tracks each window it makes for update safety, which
  // the editor's document protocol asks about; so does this one.
  (void)update_safety::observe_window(states, label);
  if (Status gave = devtool::give_window_files(states, label, given); !gave.ok()) {
    std::fprintf(stderr, "vexlo-devtool: %s\n", gave.error().message.c_str());
    return 2;
  }
  states.reels_window_handles = std::make_shared<TrackedWindowNumbers>(states.window_inventory);

  const CallFn call = [&](const std::string& name, commands::Payload payload) {
    auto done = std::make_shared<std::promise<commands::Reply>>();
    std::future<commands::Reply> reply = done->get_future();
    host.main_loop().post([&, name, done, payload = std::move(payload)]() mutable {
      commands::Call request;
      request.name = name;
      request.payload = std::move(payload);
      request.window = commands::Window{label};
      request.reply = commands::ReplyChannel([done](commands::Reply r) { done->set_value(std::move(r)); });
      commands::ReplyChannel channel = request.reply;
      if (!dispatcher.handle_command_call(std::move(request)))
        channel.send(commands::Reply::reject(commands::command_not_found_text(name)));
    });
    return reply.get();
  };
  int code = 1;
  std::thread worker([&] {
    code = script(call);
    host.main_loop().post([&host] { host.quit(); });
  });
  host.run();
  worker.join();
  app::end_asked_states(states);
  runtime.shutdown();
  app::end_program_states(app, states);
  return code;
}

// The reply as `call` prints it; 0 for an answer, 1 for a refusal.
int print_reply(const commands::Reply& reply) {
  switch (reply.kind) {
    case commands::Reply::Kind::Json:
      write_all(reply.data + "\n");
      return 0;
    case commands::Reply::Kind::Bytes:
      write_all(reply.data);
      return 0;
    case commands::Reply::Kind::Rejection:
    default:
      write_all(reply.data + "\n");
      return 1;
  }
}

// A started export runs on a thread of this process: the call stays until
// its job ends and prints the job's last progress record (0 when it
// completed).
int follow_export(const CallFn& run, const commands::Reply& started) {
  auto record = json::parse_value(started.data);
  if (!record.ok() || !record->is_object() || !(*record)["jobId"].is_string()) return print_reply(started);
  const json::Value args{{"jobId", (*record)["jobId"]}};
  for (;;) {
    const commands::Reply now = run("nle_get_job", args);
    auto progress = json::parse_value(now.data);
    if (now.kind != commands::Reply::Kind::Json || !progress.ok()) return print_reply(now);
    const std::string phase = (*progress)["phase"].is_string() ? (*progress)["phase"].get<std::string>() : "";
    if (phase == "completed" || phase == "failed" || phase == "cancelled") {
      write_all(now.data + "\n");
      return phase == "completed" ? 0 : 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

int call(const std::string& name, const std::string& payload_text, const std::string& label,
         const devtool::GivenFiles& given) {
  auto payload = json::parse_value(payload_text);
  if (!payload.ok()) {
    std::fprintf(stderr, "vexlo-devtool: the arguments are not JSON: %s\n", payload.error().message.c_str());
    return 2;
  }
  return with_program(label, [&](const CallFn& run) {
    const commands::Reply reply = run(name, std::move(payload).value());
    if (name == "nle_start_export" && reply.kind == commands::Reply::Kind::Json) return follow_export(run, reply);
    return print_reply(reply);
  }, given);
}

// One line of a session: {"command", "args"} for a JSON call, or
// {"command", "file", "offset", "length", "headers"} for a raw body of that
// part of the file. Nothing when the line is not one of these.
std::optional<std::pair<std::string, commands::Payload>> session_call(const std::string& line, std::string& why) {
  auto parsed = json::parse_value(line);
  if (!parsed.ok() || !parsed->is_object() || !parsed->contains("command") || !(*parsed)["command"].is_string()) {
    why = "a line is not {\"command\": ...}";
    return std::nullopt;
  }
  const json::Value& v = *parsed;
  const std::string name = v["command"].get<std::string>();
  if (!v.contains("file")) return std::make_pair(name, commands::Payload(v.value("args", json::Value::object())));
  const auto number = [&](const char* key) -> std::optional<std::uint64_t> {
    if (!v.contains(key) || !v[key].is_number_unsigned()) return std::nullopt;
    return v[key].get<std::uint64_t>();
  };
  const auto offset = number("offset"), length = number("length");
  if (!v["file"].is_string() || !offset || !length || *length > (64ull << 20)) {
    why = "a raw call needs \"file\", \"offset\" and \"length\" (at most 64 MiB)";
    return std::nullopt;
  }
  commands::RawBody body;
  body.bytes.resize(*length);
  std::FILE* in = std::fopen(v["file"].get<std::string>().c_str(), "rb");
  const bool read = in && ::fseeko(in, static_cast<off_t>(*offset), SEEK_SET) == 0 &&
                    std::fread(body.bytes.data(), 1, body.bytes.size(), in) == body.bytes.size();
  if (in) std::fclose(in);
  if (!read) {
    why = "cannot read " + std::to_string(*length) + " bytes of " + v["file"].get<std::string>();
    return std::nullopt;
  }
  if (v.contains("headers") && v["headers"].is_object())
    for (const auto& [key, value] : v["headers"].items())
      if (value.is_string()) body.headers.emplace_back(key, value.get<std::string>());
  return std::make_pair(name, commands::Payload(std::move(body)));
}

// Calls from standard input, one line each, through one program: each reply
// is printed on a line of its own as "ok <reply>" or "err <text>" as soon as
// it comes. Exits 0 at the end of the input, 2 at a line it cannot read.
int session(const std::string& label, const devtool::GivenFiles& given) {
  return with_program(label, [](const CallFn& run) {
    std::string line;
    for (int c; (c = std::getchar()) != EOF;) {
      if (c != '\n') {
        line.push_back(static_cast<char>(c));
        if (line.size() > (1u << 20)) {
          std::fprintf(stderr, "vexlo-devtool: a session line is longer than 1 MiB\n");
          return 2;
        }
        continue;
      }
      if (line.empty()) continue;
      std::string why;
      auto next = session_call(line, why);
      line.clear();
      if (!next) {
        std::fprintf(stderr, "vexlo-devtool: %s\n", why.c_str());
        return 2;
      }
      const commands::Reply reply = run(next->first, std::move(next->second));
      std::string text = reply.kind == commands::Reply::Kind::Bytes ? std::to_string(reply.data.size()) + " bytes"
                                                                     : reply.data;
      for (char& ch : text)
        if (ch == '\n') ch = ' ';
      write_all((reply.kind == commands::Reply::Kind::Rejection ? "err " : "ok ") + text + "\n");
    }
    return 0;
  }, given);
}

int list_commands() {
  app::ProgramStates states;
  commands::CommandTable table;
  app::register_all_commands(table, states);
  for (const std::string& name : table.names()) write_all(name + "\n");
  return 0;
}

// The table as the pages' typed bridge is generated from it.
int list_command_types() {
  app::ProgramStates states;
  commands::CommandTable table;
  app::register_all_commands(table, states);
  write_all(commands::page_types_document(table));
  return 0;
}

int ask(std::string_view question) {
  auto folder = runtime_dir();
  if (!folder.ok()) {
    std::fprintf(stderr, "vexlo-devtool: %s\n", folder.error().message.c_str());
    return 1;
  }
  auto answer = platform::query_running_instance(*folder, question);
  if (!answer.ok()) {
    std::fprintf(stderr, "vexlo-devtool: %s\n", answer.error().message.c_str());
    return 1;
  }
  write_all(*answer + "\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "media") return devtool::run_media_tool(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "speech-recognize") return devtool::run_speech_tool(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "import-recording") return devtool::run_import_tool(argc, argv);
  if (argc == 3 && std::string_view(argv[1]) == "ask") return ask(argv[2]);
  if (argc == 2 && std::string_view(argv[1]) == "commands") return list_commands();
  if (argc == 3 && std::string_view(argv[1]) == "commands" && std::string_view(argv[2]) == "--types")
    return list_command_types();
  // The effect tables the pages' effect list is generated from.
  if (argc == 2 && std::string_view(argv[1]) == "effects") {
    write_all(nle::effect_tables_document());
    return 0;
  }
  if (argc >= 2 && std::string_view(argv[1]) == "session") {
    std::string label = "main";
    devtool::GivenFiles given;
    for (int i = 2; i < argc; ++i) {
      if (std::string_view(argv[i]) == "--window" && i + 1 < argc) label = argv[++i];
      else if (!devtool::read_given_option(argc, argv, i, given)) return usage();
    }
    return session(label, given);
  }
  if (argc < 4 || std::string_view(argv[1]) != "call") return usage();
  std::string label = "main";
  devtool::GivenFiles given;
  for (int i = 4; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--window" && i + 1 < argc) label = argv[++i];
    else if (!devtool::read_given_option(argc, argv, i, given)) return usage();
  }
  if (std::string_view(argv[3]) != "-") return call(argv[2], argv[3], label, given);
  // Far beyond any argument the program's pages send.
  auto text = fs::read_fd_bounded(STDIN_FILENO, 64ull << 20);
  if (!text.ok()) {
    std::fprintf(stderr, "vexlo-devtool: standard input: %s\n", text.error().message.c_str());
    return 2;
  }
  return call(argv[2], *text, label, given);
}
