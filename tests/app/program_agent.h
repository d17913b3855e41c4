#pragma once
// The running program as tests reach it without its windows: the developer's
// tool on its command table, and the agent bridge, found through the session
// file the bridge writes. The includer brings program_fixture.h first.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "bridge_line_client.h"

namespace vexlo::test {

// `vexlo-devtool call <command>` with `args` (JSON text) on its standard input,
// and `given` (given_to_window) after it.
inline std::string devtool(const std::string& command, const std::string& args, const std::string& given = "") {
  const fs::path file = fs::path(std::getenv("VEXLO_TEST_TMP")) / "devtool-args.json";
  std::ofstream(file) << args;
  return run(std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo-devtool call " + command + " - " + given +
             " < '" + file.string() + "'");
}

// The settings as they are, changed by `change`, saved by the program's
// own commands for its next start: whether the tool took them.
inline bool save_changed_settings(const std::function<void(nlohmann::json&)>& change) {
  nlohmann::json settings = nlohmann::json::parse(devtool("get_settings", "{}"));
  change(settings);
  return !devtool("save_settings", nlohmann::json{{"settings", settings}}.dump()).empty();
}

// The interface language made `code` (one of "en", "ru", "uk", "system"),
// every other setting as it was.
inline bool save_interface_language(const std::string& code) {
  return save_changed_settings([&](nlohmann::json& s) { s["interfaceLanguage"] = code; });
}

// What a presentation is recorded with: the interface in `language`, the
// system's sound captured or not (`system_sound`), no microphone, `fps`
// frames a second; every other setting as it was.
inline bool save_recording_settings(const std::string& language, bool system_sound, int fps) {
  return save_changed_settings([&](nlohmann::json& s) {
    s["interfaceLanguage"] = language;
    s["video"]["captureSystemAudio"] = system_sound;
    s["video"]["captureMicrophone"] = false;
    s["video"]["fps"] = fps;
  });
}

// The tool's options that give its window what the person gave the editor:
// each source file the document names (--admit) and the export's
// destination (--export-to).
inline std::string given_to_window(const nlohmann::json& doc, const fs::path& out) {
  std::string options = "--export-to '" + out.string() + "'";
  if (!doc.contains("assets") || !doc["assets"].is_object()) return options;
  for (const auto& [id, asset] : doc["assets"].items()) {
    if (!asset.is_object() || !asset.contains("location") || !asset["location"].is_object()) continue;
    const nlohmann::json path = asset["location"].value("path", nlohmann::json());
    std::error_code ec;
    if (path.is_string() && fs::is_regular_file(path.get<std::string>(), ec))
      options += " --admit '" + path.get<std::string>() + "'";
  }
  return options;
}

// The document exported as the page does on the Compatible route, at
// 1920×1080 and 30 fps, to `out`: the tool's reply.
inline std::string export_compatible_1080p(const nlohmann::json& doc, const fs::path& out) {
  const nlohmann::json request = {{"document", doc}, {"sequenceId", doc["activeSequenceId"]}, {"outputPath", out.string()},
                                  {"pipeline", "compatible"}, {"quality", "quality"}, {"hardwarePreference", false},
                                  {"outputWidth", 1920}, {"outputHeight", 1080}, {"outputFps", 30}};
  return devtool("nle_start_export", nlohmann::json{{"request", request}}.dump(), given_to_window(doc, out));
}

// The agent's connection.
class Bridge : public BridgeLineClient {
 public:
  static fs::path session_file() {
    return fs::path(std::getenv("XDG_DATA_HOME")) / "vexlo" / "agent-bridge" / "session.json";
  }

  bool connect_from_session_file() {
    json session;
    if (!wait_for(
            [&] {
              std::ifstream in(session_file());
              if (in) session = json::parse(in, nullptr, false);
              return session.is_object() && session["port"].is_number();
            },
            60s))
      return false;
    return connect_to(session["port"].get<int>(), session["token"].get<std::string>());
  }
};

}  // namespace vexlo::test
