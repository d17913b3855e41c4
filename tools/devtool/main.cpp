// vexlo-devtool call <command> '<json>' [--window <label>]
// vexlo-devtool media <action> ... (media_tool.h)
// vexlo-devtool ask <question>
// vexlo-devtool speech-recognize <model> <wav> [--language L] [--cpu] (speech_tool.h)
//
// '<json>' given as "-" is read from standard input, for arguments larger
// than one command-line argument may be.
//
// Runs the program's command table in this process with a headless web
// host (no display), as if the page of the window <label> (default "main")
// had made the call. Prints the reply (JSON text, or the raw bytes) and
// exits 0, or prints the rejection text and exits 1. Usage errors exit 2.
//
// `ask` puts a question to the copy of the program running for this user,
// over its single-instance socket ("update-windows": the update-safety
// window inventory as a JSON array), prints the answer and exits 0, or
// exits 1 when no copy answers.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "media_tool.h"
#include "speech_tool.h"
#include "vexlo/app/command_catalog.h"
#include "vexlo/capture/recent_media_actions.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/core/bounded_read.h"
#include "collage_commands.h"
#include "vexlo/image_editor/register_commands.h"
#include "vexlo/nle/saving/register_commands.h"
#include "vexlo/media/media_scheme_binding.h"
#include "vexlo/nle/jobs/job_registry.h"
#include "vexlo/platform/single_instance.h"
#include "vexlo/settings/settings_startup.h"
#include "vexlo/update_safety/register_commands.h"
#include "vexlo/webhost/app_context.h"
#include "vexlo/webhost/headless_host.h"
#include "vexlo/webhost/web_bridge.h"

namespace {

using namespace vexlo;

int usage() {
  std::fprintf(stderr,
               "usage: vexlo-devtool call <command> '<json>' [--window <label>]\n"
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

int call(const std::string& name, const std::string& payload_text, const std::string& label) {
  auto payload = json::parse_value(payload_text);
  if (!payload.ok()) {
    std::fprintf(stderr, "vexlo-devtool: the arguments are not JSON: %s\n", payload.error().message.c_str());
    return 2;
  }
  webhost::AppContext context = webhost::generate_app_context(webhost::embedded_asset_provider());
  webhost::HeadlessWebviewHost host;
  webhost::WebBridge bridge(context, host.main_loop());
  commands::App app(bridge);
  // The states the program's setup manages, loaded from this user's files.
  auto settings_state = settings::start_settings_state();
  if (!settings_state.ok()) {
    std::fprintf(stderr, "vexlo-devtool: %s\n", settings_state.error().message.c_str());
    return 2;
  }
  app.states().manage(settings_state->state);
  media::manage_media_states(app);
  capture::manage_quick_access_states(app);
  nle::manage_nle_state(app);
  update_safety::install_update_safety(app);
  image_editor::manage_image_editor_states(app);
  // The screenshot group lives in the running program; here each call
  // meets a new, empty one.
  app.states().manage(std::make_shared<collage::GroupService>(collage::GroupService{
      std::make_shared<collage::GroupState>(), [state = settings_state->state] { return state->language(); }}));
  nle::manage_nle_saving_states(app);
  commands::CommandTable table;
  app::register_all_commands(table);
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

  std::optional<commands::Reply> reply;
  commands::Call request;
  request.name = name;
  request.payload = std::move(payload).value();
  request.window = commands::Window{label};
  request.reply = commands::ReplyChannel([&](commands::Reply r) {
    // Replies come from any thread; the main loop takes them in order.
    host.main_loop().post([&reply, &host, r = std::move(r)]() mutable {
      reply = std::move(r);
      host.quit();
    });
  });
  // The call is made from the main loop, as the web host makes it.
  host.main_loop().post([&] {
    commands::ReplyChannel channel = request.reply;
    if (!dispatcher.handle_command_call(std::move(request)))
      channel.send(commands::Reply::reject(commands::command_not_found_text(name)));
  });
  host.run();
  runtime.shutdown();

  if (!reply) return 1;
  switch (reply->kind) {
    case commands::Reply::Kind::Json:
      write_all(reply->data + "\n");
      return 0;
    case commands::Reply::Kind::Bytes:
      write_all(reply->data);
      return 0;
    case commands::Reply::Kind::Rejection:
    default:
      write_all(reply->data + "\n");
      return 1;
  }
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
  if (argc == 3 && std::string_view(argv[1]) == "ask") return ask(argv[2]);
  if (argc < 4 || std::string_view(argv[1]) != "call") return usage();
  std::string label = "main";
  for (int i = 4; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--window" && i + 1 < argc) label = argv[++i];
    else return usage();
  }
  if (std::string_view(argv[3]) != "-") return call(argv[2], argv[3], label);
  // Far beyond any argument the program's pages send.
  auto text = fs::read_fd_bounded(STDIN_FILENO, 64ull << 20);
  if (!text.ok()) {
    std::fprintf(stderr, "vexlo-devtool: standard input: %s\n", text.error().message.c_str());
    return 2;
  }
  return call(argv[2], *text, label);
}
