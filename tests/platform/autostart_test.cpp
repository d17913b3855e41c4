/*
 * Runs Autostart against scratch config directories and checks the desktop entry it leaves on
 * disk. Each test points XDG_CONFIG_HOME at a directory of its own under VEXLO_TEST_TMP before it
 * builds an Autostart, so the entries land there. One test follows an entry through enabling,
 * hiding and removal; the other reads the Exec line back through GLib and compares the program
 * path.
 */
#include "vexlo/platform/autostart.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace vexlo::platform {
namespace {

TEST(Autostart, EntryFollowsEnableDisableAndTheUsersSwitch) {
  auto root = std::filesystem::path(std::getenv("VEXLO_TEST_TMP")) / "autostart-config";
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  Autostart autostart("vexlo", "/opt/Vexlo Apps/vexlo");
  EXPECT_EQ(autostart.is_enabled().value(), false);
  ASSERT_TRUE(autostart.enable().ok());
  auto path = root / "autostart/vexlo.desktop";
  ASSERT_TRUE(std::filesystem::exists(path));
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("Exec=\"/opt/Vexlo Apps/vexlo\"\n"), std::string::npos);
  EXPECT_TRUE(autostart.is_enabled().value());
  // The temporary stream closes at the end of this statement, so the line is on disk before
  // is_enabled reads the file. The entry still exists but now counts as disabled.
  std::ofstream(path, std::ios::app) << "Hidden=true\n";
  EXPECT_FALSE(autostart.is_enabled().value());
  ASSERT_TRUE(autostart.disable().ok());
  EXPECT_FALSE(std::filesystem::exists(path));
  // Disabling with no entry left must still succeed.
  EXPECT_TRUE(autostart.disable().ok());

  std::ofstream(root / "autostart/morvanik.desktop") << "[Desktop Entry]\n";
  remove_autostart_entry("morvanik");
  EXPECT_FALSE(std::filesystem::exists(root / "autostart/morvanik.desktop"));
  remove_autostart_entry("morvanik");
}

// The Exec line of the entry, read back the way desktop sessions read it
// (GLib's key-file and shell-quoting parsers): the program path comes back
// whole, whatever reserved characters it holds.
TEST(Autostart, ExecLineGivesThePathBack) {
  const char* programs[] = {"/opt/vexlo/vexlo", "/opt/Vexlo Apps/vexlo", "/opt/100% Vexlo/vexlo",
                            "/opt/a\"b/vexlo",  "/opt/$HOME`x`/vexlo",  "/opt/back\\slash/vexlo",
                            "/opt/%f %%/vexlo"};
  auto root = std::filesystem::path(std::getenv("VEXLO_TEST_TMP")) / "autostart-exec";
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  for (const char* program : programs) {
    Autostart autostart("vexlo", program);
    ASSERT_TRUE(autostart.enable().ok()) << program;
    GKeyFile* file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(file, (root / "autostart/vexlo.desktop").c_str(), G_KEY_FILE_NONE, nullptr));
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    // The string is a separate copy, so the key file can go before the checks that may end the
    // test.
    g_key_file_free(file);
    ASSERT_NE(exec, nullptr) << program;
    // A doubled percent sign stands for one; a single one would be a field code.
    std::string line;
    for (const char* p = exec; *p; ++p) {
      // A percent sign at the very end fails too, since the terminator follows it.
      ASSERT_FALSE(p[0] == '%' && p[1] != '%') << "field code in " << exec;
      line += *p;
      if (*p == '%') ++p;
    }
    g_free(exec);
    gint argc = 0;
    gchar** argv = nullptr;
    // Quoting is undone last, after key-file escapes and percent signs; a path with spaces must
    // still be one argument.
    ASSERT_TRUE(g_shell_parse_argv(line.c_str(), &argc, &argv, nullptr)) << line;
    ASSERT_EQ(argc, 1) << line;
    EXPECT_STREQ(argv[0], program);
    g_strfreev(argv);
  }
}

}  // namespace
}  // namespace vexlo::platform
