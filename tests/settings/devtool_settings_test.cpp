// The settings commands as a page meets them, through the real program's
// command table in vexlo-devtool, on a fresh profile.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "vexlo/core/digest.h"
#include "vexlo/settings/settings_document.h"

namespace vexlo::settings {
namespace {

// exit_code stays -1 unless the process ended by itself, so a crash cannot be taken for a refusal,
// which exits with 1.
struct DevtoolRun {
  int exit_code = -1;
  std::string out;
};

// Inside single quotes the shell changes nothing, but a single quote cannot be escaped there. Each
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\\''s'.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Reads the output to its end before pclose, so that the child cannot block on a full pipe while
// its exit is awaited.
DevtoolRun run_shell(const std::string& cmd) {
  DevtoolRun run;
  FILE* pipe = popen(cmd.c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) run.out.append(buf, n);
  int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Drops one final newline only, so the output can be compared with the exact reply text.
  if (!run.out.empty() && run.out.back() == '\n') run.out.pop_back();
  return run;
}

// Runs one command in a new process, so whatever a later call sees must have come from the disk.
// Standard error is discarded and cannot mix with the reply.
DevtoolRun devtool(const std::string& command, const std::string& args) {
  return run_shell(std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo-devtool call " + command + " " +
                   shell_quote(args) + " 2>/dev/null");
}

// The arguments through standard input: a large document does not fit in
// one command-line argument.
DevtoolRun devtool_stdin(const std::string& command, const std::string& args) {
  // Placed beside the configuration folder and not in it, so the profile under test gains no extra
  // file.
  const auto path = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")).parent_path() / "devtool-args.json";
  std::ofstream(path, std::ios::binary) << args;
  // The dash in place of the arguments makes the tool read them from standard input.
  DevtoolRun run = run_shell(std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo-devtool call " + command +
                             " - < " + shell_quote(path.string()) + " 2>/dev/null");
  std::filesystem::remove(path);
  return run;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DevtoolSettings, DefaultDocumentAndRefusedSavesKeepTheFile) {
  DevtoolRun get = devtool("get_settings", "{}");
  ASSERT_EQ(get.exit_code, 0) << get.out;
  auto value = json::parse_value(get.out);
  ASSERT_TRUE(value.ok());
  // The reply is the compact form of exactly the golden default document.
  std::string golden = read_file(std::filesystem::path(std::getenv("VEXLO_SOURCE_DIR")) / "tests/settings/golden/default-settings.json");
  // The golden file is parsed and written again in the reply form, so its own spacing does not
  // matter, only its values and the writer's order.
  EXPECT_EQ(get.out, write_settings_reply_json(*read_settings_json(golden)));

  Settings saved = default_settings();
  saved.interfaceTheme = "dark";
  // The raw string opens an object with the key "settings"; the reply text is its value and the
  // last "}" closes it.
  ASSERT_EQ(devtool("save_settings", R"({"settings":)" + write_settings_reply_json(saved) + "}").exit_code, 0);
  auto file = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "vexlo/settings.json";
  ASSERT_TRUE(std::filesystem::exists(file));
  // Taken after the good save, so each refusal below is compared with a file that really holds
  // settings.
  const std::string before = sha256_hex(read_file(file));

  struct Case {
    const char* language;
    const char* message;
  };
  const Case cases[] = {{"en", "Capture quality must be between 1 and 100"},
                        {"ru", "Качество снимка должно быть от 1 до 100"},
                        {"uk", "Якість знімка має бути від 1 до 100"}};
  for (const Case& c : cases) {
    // Each round starts from the valid document and breaks one value: quality 0 lies just below
    // the lowest allowed 1. The message language comes from the refused document, not from the
    // saved one.
    Settings bad = saved;
    bad.interfaceLanguage = c.language;
    bad.screenshotQuality = 0;
    DevtoolRun refused = devtool("save_settings", R"({"settings":)" + write_settings_reply_json(bad) + "}");
    EXPECT_EQ(refused.exit_code, 1);
    // An error is printed as plain text, while a successful reply is JSON and keeps its quotes, as
    // in the theme check below.
    EXPECT_EQ(refused.out, c.message);
    EXPECT_EQ(sha256_hex(read_file(file)), before);
  }
  EXPECT_EQ(devtool("get_interface_theme", "{}").out, "\"dark\"");
}

TEST(DevtoolSettings, ASaveStartUpCouldNotReadIsRefusedAndTheFileKept) {
  Settings saved = default_settings();
  saved.interfaceTheme = "light";
  ASSERT_EQ(devtool("save_settings", R"({"settings":)" + write_settings_reply_json(saved) + "}").exit_code, 0);
  const auto folder = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "vexlo";
  const std::string before = read_file(folder / "settings.json");

  struct Case {
    const char* language;
    const char* message;
  };
  const Case cases[] = {
      {"en", "Settings are too large to save (over 1 MiB). Shorten the longest texts and try again"},
      {"ru", "Настройки слишком велики для сохранения (больше 1 МиБ). Сократите самые длинные тексты и попробуйте снова"},
      {"uk", "Налаштування завеликі для збереження (понад 1 МіБ). Скоротіть найдовші тексти й спробуйте ще раз"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    Settings big = saved;
    big.interfaceLanguage = c.language;
    // The limit of 1 MiB is 1,048,576 bytes, so 1,100,000 characters in this one field exceed it
    // whatever the other fields add.
    big.screenshotDirectory = "/tmp/" + std::string(1100000, 'x');  // one overlong field from a page
    DevtoolRun refused = devtool_stdin("save_settings", R"({"settings":)" + write_settings_reply_json(big) + "}");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, c.message);
    // The whole text is compared, so a file cut short or partly rewritten would be noticed.
    EXPECT_EQ(read_file(folder / "settings.json"), before);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".vexlo-save-")) << entry.path();
  }
  // The next start loads the file as it was, and saves still work.
  EXPECT_EQ(devtool("get_interface_theme", "{}").out, "\"light\"");
  // saved was copied, never changed, in the loop, so it is still small enough to be stored.
  saved.interfaceTheme = "dark";
  EXPECT_EQ(devtool("save_settings", R"({"settings":)" + write_settings_reply_json(saved) + "}").exit_code, 0);
  EXPECT_EQ(devtool("get_interface_theme", "{}").out, "\"dark\"");
}

}  // namespace
}  // namespace vexlo::settings
